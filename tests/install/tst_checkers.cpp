// The installed texts as the distribution's checkers see them: the menu entry,
// the software-centre metadata and the manual pages pass without a finding,
// and each manual page documents every verb its program lists in --help.
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

#include "Run.h"

namespace {

const QString Dist = QStringLiteral(K7_DIST_BUILD_DIR);

// The words a manual page sets as item tags (the line after each .TP), with
// font changes and escapes taken out: ".BI set\-inputs " SERIAL"" gives
// "set-inputs".
QSet<QString> TaggedWords(const QString& page)
{
    QFile file(page);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    // Font changes (\fB, \f(CW) and the quotes around macro arguments.
    static const QRegularExpression font(QStringLiteral("\\\\f[A-Z]|\\\\f\\(..|\""));
    static const QRegularExpression macro(QStringLiteral(R"(^\.[A-Z]{1,2}\s*)"));
    QSet<QString> words;
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        if (lines[i].trimmed() != QStringLiteral(".TP"))
            continue;
        QString tag = lines[i + 1];
        tag.remove(macro).remove(font).replace(QStringLiteral("\\-"), QStringLiteral("-"));
        const QStringList parts =
            tag.split(QRegularExpression(QStringLiteral(R"([\s,]+)")), Qt::SkipEmptyParts);
        if (!parts.isEmpty())
            words.insert(parts.first());
    }
    return words;
}

// The verbs that a program's --help lists, one a line as "  PROGRAM VERB ...".
QStringList ListedVerbs(const QString& program, const QString& name)
{
    const Ran help = Run(program, {QStringLiteral("--help")});
    const QRegularExpression line(QStringLiteral(R"(^\s+%1\s+([a-z][a-z0-9-]*))").arg(name),
                                  QRegularExpression::MultilineOption);
    QStringList verbs;
    for (auto m = line.globalMatch(help.out); m.hasNext();)
        verbs.append(m.next().captured(1));
    return verbs;
}

// The built program of that name.
QString Program(const QString& name)
{
    return name == QLatin1String("k7ctl") ? QStringLiteral(K7CTL_PROGRAM)
                                          : QStringLiteral(RLBSIM_COMMAND);
}

} // namespace

class CheckersTest : public QObject {
    Q_OBJECT
private slots:
    void checkerAccepts_data();
    void checkerAccepts();
    void manPageNamesEveryVerb_data();
    void manPageNamesEveryVerb();
};

void CheckersTest::checkerAccepts_data()
{
    QTest::addColumn<QString>("checker");
    QTest::addColumn<QStringList>("args");
    QTest::newRow("menu entry") << "desktop-file-validate"
                                << QStringList{QStringLiteral(K7_DESKTOP_ENTRY)};
    QTest::newRow("metainfo") << "appstreamcli"
                              << QStringList{"validate", "--no-net", QStringLiteral(K7_METAINFO)};
    for (const QString page : {"k7sample.1", "k7ctl.1", "k7gateway.1", "rlbsim.1"})
        QTest::newRow(qPrintable(page))
            << "groff" << QStringList{"-man", "-ww", "-z", Dist + QLatin1Char('/') + page};
}

void CheckersTest::checkerAccepts()
{
    QFETCH(QString, checker);
    QFETCH(QStringList, args);
    const QString tool = Tool(checker);
    QVERIFY2(!tool.isEmpty(), qPrintable(checker + " is missing; scripts/deps installs it"));
    const Ran ran = Run(tool, args);
    // Any line but the metadata checker's all-clear is an error, warning or note.
    QString findings = ran.out + ran.err;
    findings.remove(QRegularExpression(QStringLiteral("^\\S* ?Validation was successful\\.\\s*$"),
                                       QRegularExpression::MultilineOption));
    QVERIFY2(findings.trimmed().isEmpty(), qPrintable(findings));
    QCOMPARE(ran.status, 0);
}

void CheckersTest::manPageNamesEveryVerb_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("verb");
    for (const QString program : {"rlbsim", "k7ctl"}) {
        // A help text that no longer parses must not pass as "no verbs to check".
        QTest::addRow("%s --help lists verbs", qPrintable(program)) << program << QString();
        for (const QString& verb : ListedVerbs(Program(program), program))
            QTest::addRow("%s.1 %s", qPrintable(program), qPrintable(verb)) << program << verb;
    }
}

void CheckersTest::manPageNamesEveryVerb()
{
    QFETCH(QString, program);
    QFETCH(QString, verb);
    if (verb.isEmpty()) {
        QVERIFY(ListedVerbs(Program(program), program).size() >= 5);
        return;
    }
    const QString page = program + QStringLiteral(".1");
    const QSet<QString> tagged = TaggedWords(Dist + QLatin1Char('/') + page);
    QVERIFY2(tagged.contains(verb),
             qPrintable(page + " has no item for " + verb +
                        "; it documents: " + QStringList(tagged.values()).join(QLatin1Char(' '))));
}

QTEST_GUILESS_MAIN(CheckersTest)
#include "tst_checkers.moc"
