// SPDX-License-Identifier: Apache-2.0
#include "batch/Operation.h"

#include <QSet>
#include <QTest>

#include <stdexcept>

using batch::BatchOperation;

class tst_Operation : public QObject {
    Q_OBJECT

private slots:
    void lookups();
    void namesApart();
    void unknownName_data();
    void unknownName();
    void unknownRow_data();
    void unknownRow();
};

// Every way of finding an operation leads to the same entry.
void tst_Operation::lookups()
{
    const auto all = batch::operations();
    QVERIFY(!all.empty());
    for (int row = 0; row < static_cast<int>(all.size()); ++row) {
        const batch::Operation& entry = all[static_cast<std::size_t>(row)];
        QCOMPARE(entry.row(), row);
        QCOMPARE(batch::operationAtRow(row), &entry);
        QCOMPARE(&batch::operationForRow(row), &entry);
        QCOMPARE(&batch::operation(entry.id), &entry);
        QCOMPARE(&batch::operationNamed(entry.cliName), &entry);
        QVERIFY(entry.decorate != nullptr);
    }
    QCOMPARE(batch::operation(BatchOperation::InsertMainLink).rowText, "Insert Main Link");
}

// Two operations sharing a row text, a command-line name or a field prefix could not be told
// apart in the list, on the command line or in the document.
void tst_Operation::namesApart()
{
    QSet<QString> rows, names, prefixes;
    for (const batch::Operation& entry : batch::operations()) {
        rows.insert(QString::fromUtf8(entry.rowText.data(), entry.rowText.size()));
        names.insert(QString::fromUtf8(entry.cliName.data(), entry.cliName.size()));
        prefixes.insert(QString::fromUtf8(entry.fieldPrefix.data(), entry.fieldPrefix.size()));
    }
    const auto count = static_cast<qsizetype>(batch::operations().size());
    QCOMPARE(rows.size(), count);
    QCOMPARE(names.size(), count);
    QCOMPARE(prefixes.size(), count);
}

void tst_Operation::unknownName_data()
{
    QTest::addColumn<QString>("name");

    QTest::newRow("empty") << "";
    QTest::newRow("case differs") << "Page-Numbers";
    QTest::newRow("row text") << "Insert Page Numbers";
    QTest::newRow("none such") << "date-stamp";
}

// An unknown name fails instead of falling back to some operation.
void tst_Operation::unknownName()
{
    QFETCH(QString, name);
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, batch::operationNamed(name.toStdString()));
}

void tst_Operation::unknownRow_data()
{
    QTest::addColumn<int>("row");

    QTest::newRow("no row selected") << -1;
    QTest::newRow("past the last") << static_cast<int>(batch::operations().size());
}

void tst_Operation::unknownRow()
{
    QFETCH(int, row);
    QCOMPARE(batch::operationAtRow(row), nullptr);
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, batch::operationForRow(row));
}

QTEST_GUILESS_MAIN(tst_Operation)
#include "tst_operation.moc"
