#pragma once
// Small fixture shared by the dataset, field and data-source tests: a dataset of the field kinds
// the screens use, loaded from a real packet, and recorders of events and link notifications.
#include "DataSet.h"
#include "DataSource.h"
#include "SysUtils.h"
#include "Printers.h"
#include <QStringList>
#include <QtTest>
#include <functional>

using DataSetOp = std::function<void(TClientDataSet *)>;
Q_DECLARE_METATYPE(DataSetOp)

/** Runs the operations in order, as one step of a table row. */
inline DataSetOp Seq(std::initializer_list<DataSetOp> ops)
{
    QList<DataSetOp> list(ops);
    return [list](TClientDataSet *ds) {
        for (const DataSetOp &op : list)
            op(ds);
    };
}

inline const DataSetOp kNothing = [](TClientDataSet *) {};
inline const DataSetOp kEdit = [](TClientDataSet *ds) { ds->Edit(); };
inline const DataSetOp kPost = [](TClientDataSet *ds) { ds->Post(); };

using KmrTest::StateName;

/** CODE string 4, NAME string 10, QTY float, NUM integer, DT date-time. */
struct Items {
    TClientDataSet cds;
    TStringField *code = new TStringField(&cds, QStringLiteral("CODE"), 4);
    TStringField *name = new TStringField(&cds, QStringLiteral("NAME"), 10);
    TFloatField *qty = new TFloatField(&cds, QStringLiteral("QTY"));
    TIntegerField *num = new TIntegerField(&cds, QStringLiteral("NUM"));
    TDateTimeField *dt = new TDateTimeField(&cds, QStringLiteral("DT"));

    static QList<TFieldDef> Defs()
    {
        return {{QStringLiteral("CODE"), TFieldType::ftString, 4},
                {QStringLiteral("NAME"), TFieldType::ftString, 10},
                {QStringLiteral("QTY"), TFieldType::ftFloat, 0},
                {QStringLiteral("NUM"), TFieldType::ftInteger, 0},
                {QStringLiteral("DT"), TFieldType::ftDateTime, 0}};
    }

    /** Rows r1..rn: NAME "name<i>", QTY i * 1.5, NUM i, DT null. */
    static TDataPacket Packet(int rows)
    {
        TDataPacket p;
        p.FieldDefs = Defs();
        for (int i = 1; i <= rows; ++i) {
            TPacketRow r;
            r.Current = TRecord::FromValues({Variant(QStringLiteral("r%1").arg(i)),
                                             Variant(QStringLiteral("name%1").arg(i)),
                                             Variant(i * 1.5), Variant(i), Variant::Null()});
            p.Rows.append(r);
        }
        return p;
    }

    void Load(int rows) { cds.SetDataPacket(Packet(rows)); }

    /** CODE of every stored row, in order (the position is restored without events). */
    QStringList Codes()
    {
        QStringList out;
        for (int i = 0; i < cds.DisplayRowCount(); ++i) {
            cds.SetDisplayRow(i);
            out << code->AsString();
        }
        cds.SetDisplayRow(-1);
        return out;
    }
};

/** Records dataset events, field changes and its data source's events as names, in order. */
struct Recorder {
    QStringList log;
    TDataSource source;

    void Attach(TDataSet *ds)
    {
        const auto hook = [this](TDataSetNotifyEvent &e, const char *name) {
            const QString n = QString::fromLatin1(name);
            e = [this, n](TDataSet *) { log << n; };
        };
        hook(ds->BeforeOpen, "BeforeOpen");
        hook(ds->AfterOpen, "AfterOpen");
        hook(ds->BeforeClose, "BeforeClose");
        hook(ds->AfterClose, "AfterClose");
        hook(ds->BeforeInsert, "BeforeInsert");
        hook(ds->AfterInsert, "AfterInsert");
        hook(ds->BeforeEdit, "BeforeEdit");
        hook(ds->AfterEdit, "AfterEdit");
        hook(ds->BeforePost, "BeforePost");
        hook(ds->AfterPost, "AfterPost");
        hook(ds->BeforeCancel, "BeforeCancel");
        hook(ds->AfterCancel, "AfterCancel");
        hook(ds->BeforeDelete, "BeforeDelete");
        hook(ds->AfterDelete, "AfterDelete");
        hook(ds->BeforeScroll, "BeforeScroll");
        hook(ds->AfterScroll, "AfterScroll");
        hook(ds->OnNewRecord, "OnNewRecord");
        for (TField *f : ds->Fields())
            f->OnChange = [this](TField *s) { log << QStringLiteral("Change:") + s->FieldName(); };
        source.OnStateChange = [this](QObject *) {
            log << QStringLiteral("State:") + QString::fromLatin1(StateName(source.State()));
        };
        source.OnDataChange = [this](QObject *, TField *f) {
            log << (f ? QStringLiteral("DataChange:") + f->FieldName() : QStringLiteral("DataChange"));
        };
        source.SetDataSet(ds);
        log.clear();
    }

    /** Replaces one event by one that throws `e`. */
    template <typename E>
    static void Refuse(TDataSetNotifyEvent &ev, E e)
    {
        ev = [e](TDataSet *) { throw e; };
    }
};

/** A control's link that records every notification. */
struct RecordingLink : TDataLink {
    QStringList log;
    std::function<void()> onUpdateData;
    TField *focusField = nullptr;  // the field this control shows (takes the focus for it)
    bool focused = false;

    void ActiveChanged() override { log << QStringLiteral("ActiveChanged:%1").arg(Active()); }
    void DataSetChanged() override { log << QStringLiteral("DataSetChanged"); }
    void RecordChanged(TField *f) override
    {
        log << (f ? QStringLiteral("RecordChanged:") + f->FieldName() : QStringLiteral("RecordChanged"));
    }
    void EditingChanged() override { log << QStringLiteral("EditingChanged:%1").arg(Editing()); }
    void UpdateData() override
    {
        log << QStringLiteral("UpdateData");
        if (onUpdateData)
            onUpdateData();
    }
    bool FocusControl(TField *f) override
    {
        if (f != focusField)
            return false;
        focused = true;
        return true;
    }
};
