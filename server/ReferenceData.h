#pragma once
// Reference data of the suite database as CSV files, one per table, for administrators: branches,
// cost centres, operators and their rights, suppliers and their approving managers, products,
// supply types and their standard items, the general parameters and the accounting parameters.
// Files are UTF-8 with ';' between fields, a header row naming the columns (any order), decimal
// commas, dates dd/mm/aaaa (aaaa-mm-dd also read), fields quoted with '"' when they hold ';',
// '"' or a line break. Codes are stored as the screens adjust them (blanks trimmed, a code of
// digits padded with zeros to its width).
#include "ServerConfig.h"
#include <QList>
#include <QString>
#include <QStringList>

namespace ReferenceData {

/** One refused value or row: where it is and why. Line 0 = the file as a whole. */
struct TProblem {
    QString File;
    int Line = 0;
    QString Column;
    QString Reason;
    QString ToString() const;   // "arquivo:linha: COLUNA: motivo"
};

/** The file names, in the order they are read and written (a table after those it refers to). */
QStringList FileNames();

/**
 * Reads every known file present in `dir`, checks each row (types, sizes, required values, the
 * allowed letters, duplicate keys, codes referred to that neither the files nor the database
 * have), and when nothing is wrong writes them in one transaction: a row whose key exists is
 * updated, any other inserted; rows the files do not name are left alone, except in the lists of
 * rights and standard items, which a file gives whole for each owner it names. With any problem
 * nothing is written and the problems are returned (an empty list = imported). `rows`, when
 * given, receives the number of rows written. Throws Exception when the database cannot be opened.
 */
QList<TProblem> Import(const TServerConfig &config, const QString &dir, int *rows = nullptr);

/** Writes every table's rows into `dir` (created when missing), one file each; returns the rows written. */
int Export(const TServerConfig &config, const QString &dir);

} // namespace ReferenceData
