// The commands whose action rows name a declared operation: the operation's parameter dialog,
// then the operation on a copy of the active image on a worker thread (progress, Escape and Stop),
// which replaces the image as one undoable change. The same function runs for `vireo` and Python.
#include "Commands.h"

#include "ActionTable.h"
#include "Childwin.h"
#include "CommandContext.h"
#include "DocumentChange.h"
#include "Main.h"
#include "OperationDialog.h"

#include <QFileInfo>
#include <QPointer>

namespace vireo::commands {

void RunDeclaredOperation(CommandContext& context, const ActionRow& row)
{
    TMDIChild* doc = context.Document();
    // Without an active document the command does nothing.
    if (!doc)
        return;
    const ops::Operation* op = ops::FindOperation(row.operation);
    if (!op)
        throw std::logic_error(std::string("no operation is called ") + row.operation);
    if (op->output != ops::Output::Image)
        throw std::logic_error(std::string(row.operation) + " gives no image to put in the document");

    ops::Arguments args;
    // A row with fixed arguments, split at spaces, skips the dialog. Without them, the dialog
    // appears only when the operation has rows to ask for; otherwise the operation runs with an
    // empty Arguments.
    if (row.arguments) {
        std::vector<std::string> words;
        for (const QString& w : QString::fromUtf8(row.arguments).split(QLatin1Char(' '), Qt::SkipEmptyParts))
            words.push_back(w.toStdString());
        args = ops::ArgumentsFromWords(*op, words);
    } else if (TOperationDialog::HasRows(*op)) {
        const QList<TMDIChild*> documents = context.Main().ChildrenInFrameOrder();
        QStringList captions;
        for (const TMDIChild* d : documents)
            captions << d->Caption();
        const Bitmap& image = context.Image(*doc);
        TOperationDialog dialog(*op, QString::fromUtf8(row.caption).remove(QLatin1Char('&')), captions,
                                QSize(image.Width(), image.Height()), &context.Main());
        if (dialog.exec() != QDialog::Accepted)
            return;
        args = dialog.Values();
        for (const ops::Parameter& p : op->params)
            if (p.kind == ops::Kind::Image) {
                // An image parameter names another open document by its index in frame order; an
                // index outside that list ends the command silently.
                const int i = dialog.DocumentIndex(p.key);
                if (i < 0 || i >= documents.size())
                    return;
                args.Set(p.key, std::make_shared<const Bitmap>(context.Image(*documents[i])));
            }
    }
    // The selection is copied only for operations that take a rectangle.
    if (const Selection* selection = context.SelectionOf(*doc); op->rect && selection)
        args.SetSelection(std::make_shared<const Selection>(*selection));

    // The worker gets a copy of the image, so the view keeps showing the original while the work
    // runs.
    const Bitmap source = context.Image(*doc);
    const std::string caption = row.undoCaption ? row.undoCaption : QString::fromUtf8(row.caption).remove('&').toStdString();
    Progress progress;
    Bitmap result;
    QPointer<TMDIChild> alive(doc);
    TDocumentChange change = context.Change(*doc, caption);
    // Only the first of the operation's images is kept.
    change.RunInBackground([&] { result = std::move(ops::Run(*op, source, args, progress).images.front()); }, progress);
    // The nested event loop may have let the document close; EAbort then ends the command with no
    // message.
    if (!alive)
        throw EAbort();
    // The new image is set inside the change before Commit, so it is recorded as one undoable
    // step.
    context.SetImage(*doc, std::move(result));
    change.Commit();
    context.ShowStatus(
        QStringLiteral("%1 applied to %2").arg(QString::fromStdString(caption), QFileInfo(doc->Caption()).fileName()));
}

} // namespace vireo::commands
