// The test kit's Firebird server for shell tests: started on a free loopback port, its settings
// printed as shell assignments on one line each, and stopped when standard input ends.
//
//   coproc FB { build/bin/servidor_firebird; }
//   read -r line <&"${FB[0]}"   # FB_HOST=127.0.0.1/40123  FB_DIR=/tmp/...  ISC_PASSWORD=...
#include "FirebirdServer.h"

#include <QCoreApplication>
#include <QDir>
#include <cstdio>
#include <iostream>
#include <string>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QString why;
    if (!TFirebirdServer::Available(&why)) {
        std::printf("FB_INDISPONIVEL='%s'\n", qPrintable(why));
        std::fflush(stdout);
        return 77;
    }
    TFirebirdServer fb;
    if (!fb.Start()) {
        std::fprintf(stderr, "servidor_firebird: %s\n", qPrintable(fb.ErrorString()));
        return 1;
    }
    const QString data = QDir(fb.Dir()).filePath(QStringLiteral("data"));
    QDir().mkpath(data);
    std::printf("FB_HOST=%s FB_DIR=%s ISC_PASSWORD=%s\n", qPrintable(fb.Host()), qPrintable(data),
                qPrintable(fb.Password()));
    std::fflush(stdout);
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    fb.Stop();
    return 0;
}
