// The commands whose action rows name a declared operation: the operation's parameter dialog,
// then the operation on a copy of the active image on a worker thread (progress, Escape and Stop),
// which replaces the image as one undoable change. The same function runs for `vireo` and Python.
#include "Main.h"

#include "ActionTable.h"
#include "Childwin.h"
#include "DocumentChange.h"
#include "OperationDialog.h"

#include <QFileInfo>
#include <QPointer>

namespace vireo {

void TMainForm::RunDeclaredOperation(const ActionRow& row)
{
    TMDIChild* doc = ActiveChild();
    if (!doc)
        return;
    const ops::Operation* op = ops::FindOperation(row.operation);
    if (!op)
        throw std::logic_error(std::string("no operation is called ") + row.operation);
    if (op->output != ops::Output::Image)
        throw std::logic_error(std::string(row.operation) + " gives no image to put in the document");

    ops::Arguments args;
    if (row.arguments) {
        std::vector<std::string> words;
        for (const QString& w : QString::fromUtf8(row.arguments).split(QLatin1Char(' '), Qt::SkipEmptyParts))
            words.push_back(w.toStdString());
        args = ops::ArgumentsFromWords(*op, words);
    } else if (TOperationDialog::HasRows(*op)) {
        const QList<TMDIChild*> documents = ChildrenInFrameOrder();
        QStringList captions;
        for (const TMDIChild* d : documents)
            captions << d->Caption();
        const Bitmap& image = doc->ImageEnView1->IEBitmap();
        TOperationDialog dialog(*op, QString::fromUtf8(row.caption).remove(QLatin1Char('&')), captions,
                                QSize(image.Width(), image.Height()), this);
        if (dialog.exec() != QDialog::Accepted)
            return;
        args = dialog.Values();
        for (const ops::Parameter& p : op->params)
            if (p.kind == ops::Kind::Image) {
                const int i = dialog.DocumentIndex(p.key);
                if (i < 0 || i >= documents.size())
                    return;
                args.Set(p.key, std::make_shared<const Bitmap>(documents[i]->ImageEnView1->IEBitmap()));
            }
    }
    if (op->rect && doc->ImageEnView1->HasSelection())
        args.SetSelection(std::make_shared<const Selection>(doc->ImageEnView1->GetSelection()));

    const Bitmap source = doc->ImageEnView1->IEBitmap();
    const std::string caption = row.undoCaption ? row.undoCaption : QString::fromUtf8(row.caption).remove('&').toStdString();
    Progress progress;
    Bitmap result;
    QPointer<TMDIChild> alive(doc);
    TDocumentChange change(*this, *doc, caption);
    change.RunInBackground([&] { result = std::move(ops::Run(*op, source, args, progress).images.front()); }, progress);
    if (!alive)
        throw EAbort();
    doc->ImageEnView1->SetBitmap(std::move(result));
    change.Commit();
    SetStatusText(HintPanel, QStringLiteral("%1 applied to %2")
                                 .arg(QString::fromStdString(caption), QFileInfo(doc->Caption()).fileName()));
}

} // namespace vireo
