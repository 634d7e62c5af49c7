// What the workstation remembers between runs: the last operator code (never a password) and the
// main window's size, position and maximised state, in the file KMR_ESTACAO names.
#include "Estacao.h"
#include "GuiTest.h"
#include "MainWindow.h"
#include "ModuleLoader.h"
#include "TraducoesQt.h"
#include <QAction>
#include <QDialogButtonBox>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QMainWindow>
#include <QTemporaryDir>
#include <QtTest>

// The tests share one temporary directory, and the station file inside it is the only state they
// pass through Estacao; the directory goes away with the object.
class TestEstacao : public KmrTest::TGuiTest {
    Q_OBJECT
    QTemporaryDir m_dir;

protected:
    // Removes the file so that a test can count on nothing being stored, and sets the variable
    // again because fileFollowsTheSetting unsets it.
    void Init() override
    {
        QFile::remove(m_dir.filePath(QStringLiteral("estacao.ini")));
        qputenv("KMR_ESTACAO", m_dir.filePath(QStringLiteral("estacao.ini")).toUtf8());
    }

private slots:

    void qtTextsArePortuguese()
    {
        QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
        QVERIFY(TraducoesQt::Instala(qApp));
        QLineEdit edit;
        edit.setText(QStringLiteral("texto"));
        std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
        QStringList items;
        // Drops the shortcut after the tab and the mnemonic mark, so "&Copiar\tCtrl+C" compares as
        // "Copiar".
        for (QAction *a : menu->actions())
            if (!a->isSeparator())
                items << a->text().section(QLatin1Char('\t'), 0, 0).remove(QLatin1Char('&'));
        QCOMPARE(items, (QStringList{"Desfazer", "Refazer", "Recortar", "Copiar", "Colar", "Excluir", "Selecionar tudo"}));
        QDialogButtonBox box(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Yes | QDialogButtonBox::No);
        QStringList buttons;
        // Asks for the buttons in a fixed order, since the box lays them out as the platform's
        // style prefers.
        for (auto b : {QDialogButtonBox::Ok, QDialogButtonBox::Cancel, QDialogButtonBox::Yes, QDialogButtonBox::No})
            buttons << box.button(b)->text().remove(QLatin1Char('&'));
        QCOMPARE(buttons, (QStringList{"OK", "Cancelar", "Sim", "Não"}));
    }

    void fileFollowsTheSetting()
    {
        QCOMPARE(Estacao::Arquivo(), m_dir.filePath(QStringLiteral("estacao.ini")));
        // Without the variable the path must keep the file name but lie outside the test's
        // directory.
        qunsetenv("KMR_ESTACAO");
        QVERIFY(Estacao::Arquivo().endsWith(QStringLiteral("/estacao.ini")));
        QVERIFY(!Estacao::Arquivo().startsWith(m_dir.path()));
    }

    void lastOperatorIsRemembered()
    {
        QCOMPARE(Estacao::UltimoOperador(), QString());
        Estacao::GravaOperador(QStringLiteral("ANA"));
        QCOMPARE(Estacao::UltimoOperador(), QStringLiteral("ANA"));
        // The trailing space must be gone when the code is read back.
        Estacao::GravaOperador(QStringLiteral("BRUNO "));
        QCOMPARE(Estacao::UltimoOperador(), QStringLiteral("BRUNO"));
        // Only the code is kept: the file names no password key.
        QFile f(Estacao::Arquivo());
        QVERIFY(f.open(QIODevice::ReadOnly));
        // Lower case lets the searches below match however the file spells its keys.
        const QByteArray text = f.readAll().toLower();
        QVERIFY(text.contains("operador=bruno"));
        QVERIFY(!text.contains("senha"));
        QVERIFY(!text.contains("password"));
    }

    void firstRunIsMaximised()
    {
        TModuleLoader loader({m_dir.path()});
        TMainWindow w(&loader);
        // With nothing stored the call returns false, yet it must still leave the window
        // maximised.
        QVERIFY(!Estacao::RestauraJanela(&w));
        QVERIFY(w.isMaximized());
        w.close();
    }

    void closingRemembersSizeAndPosition_data()
    {
        QTest::addColumn<bool>("maximised");
        QTest::addRow("normal window") << false;
        QTest::addRow("maximised window") << true;
    }

    void closingRemembersSizeAndPosition()
    {
        QFETCH(bool, maximised);
        TModuleLoader loader({m_dir.path()});
        const QRect placed(40, 50, 700, 500);
        {
            // The inner block destroys the first window before the second is made, so the second
            // can learn its state only from what closing stored.
            TMainWindow w(&loader);
            w.setGeometry(placed);
            w.show();
            if (maximised)
                w.showMaximized();
            QVERIFY(QTest::qWaitForWindowExposed(&w));
            QVERIFY(w.close());   // the host's own close path stores the window
        }
        TMainWindow again(&loader);
        QVERIFY(Estacao::RestauraJanela(&again));
        // No show() is called on this window, so the wait succeeds only if RestauraJanela has
        // shown it.
        QVERIFY(QTest::qWaitForWindowExposed(&again));
        QCOMPARE(again.isMaximized(), maximised);
        // Only the size is compared, and only for the normal window; the position is not checked.
        if (!maximised)
            QCOMPARE(again.geometry().size(), placed.size());
        again.close();
    }
};

KMR_GUI_TEST_MAIN(TestEstacao)
#include "tst_estacao.moc"
