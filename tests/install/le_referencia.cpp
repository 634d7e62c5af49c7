// A reader of the suite database as a workstation is one: the configuration found as kmr-host
// finds it, the general data module's read-only connection. Prints the file it read and the
// number of branches, or the message an operator would see.
//
//   le_referencia            configuração: /etc/kmr/kmr.ini / filiais: 3
#include "ADOIBQuery.h"
#include "DBGeral.h"
#include "Kalvora.h"
#include "SysUtils.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    try {
        const Kalvora::TConfig &c = Kalvora::Config();
        std::printf("configuração: %s\n", c.SourceFile.isEmpty() ? "(nenhuma)" : qPrintable(c.SourceFile));
        CriaDBGeral();
        TADOIBQuery q(nullptr, QStringLiteral("qryFiliais"));
        q.SQL = QStringList{QStringLiteral("SELECT COUNT(*) AS N FROM FILIAL")};
        q.Open();
        std::printf("filiais: %s\n", qPrintable(q.FieldByName(QStringLiteral("N"))->Value().ToString()));
        q.Close();
        LiberaDBGeral();
        return 0;
    } catch (const Exception &e) {
        std::printf("erro: %s\n", qPrintable(e.Message()));
        LiberaDBGeral();
        return 1;
    }
}
