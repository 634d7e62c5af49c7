#pragma once
// Many requests and their items written into an existing suite database: for administrators who
// want to see a large list, and for the benchmarks, which load the lists this writes. One
// generator, two plans: BenchPlan (the scale benchmark's lists, fixed numbers and dates) and
// DatabasePlan (the branches, supply types, suppliers and operators the database has, numbered
// after its last request of each branch, dated over the year before its processing date).
#include "ServerConfig.h"
#include <QDate>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace FillData {

struct TPlan {
    QList<QPair<QString, int>> Branches;   // requesting branch, how many requests
    // Benchmark numbering: "<prefix>000000001" on in each branch. Empty: the branch's next
    // numbers (10 digits) after its last request, and NUMSOLISUPRI brought up to the last.
    QString NumberPrefix;
    QDate FirstDay;                        // request n is dated FirstDay + n % Days
    int Days = 365;
    QStringList Operators, Suppliers, Types, ApprovingBranches, CostCentres, Companies;   // chosen by n in turn
    QList<QPair<QString, QString>> BranchCompanies;   // a branch's company, before Companies
    QString Approver;                      // who approves the approved ones (DatabasePlan: a manager of the supplier)
    QList<QPair<QString, QString>> Managers;   // supplier -> manager (DatabasePlan)
    // Items: the benchmark gives three fixed items to the requests of its first branch only; a
    // database plan gives each request one to three of its type's standard items and the request
    // the items' total. Standard items per type (product, limit; 0 = no limit).
    bool BenchItems = false;
    QList<QPair<QString, QList<QPair<QString, double>>>> StandardItems;
    QString Statuses = QStringLiteral("PALC");  // status of request n: Statuses[n % size]
    bool History = false;                  // a status history row per request ('' -> status)
};

/** The scale benchmark's plan: 1,000 / 9,000 / 90,000 / 900,000 requests in branches 0001-0004,
 *  up to `maxRows` in all, dated over 700 days from 2023-01-01. */
TPlan BenchPlan(int maxRows);

/** `count` requests spread over the database's branches, with its operators, suppliers and
 *  reimbursement types. Throws Exception when the database lacks any of them. */
TPlan DatabasePlan(const TServerConfig &config, int count);

/** Writes the plan's requests (and items) in one transaction and returns how many were written.
 *  Throws Exception; nothing is written then. */
int Fill(const TServerConfig &config, const TPlan &plan);

} // namespace FillData
