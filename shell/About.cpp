/*
 * Builds a modal, frameless About dialog at a fixed size: a raised panel with the program icon,
 * names, version and the author's mail label above a centred OK button. The icon and the mail
 * label work as links because the dialog filters their mouse events and opens the web page or a
 * new mail through the desktop's default handler. When shown, it centres itself on its screen and
 * puts the focus on OK.
 */
#include "About.h"

#include "Glyphs.h"
#include "VireoVersion.h"

#include <QDesktopServices>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace vireo {

const QUrl TAboutBox::WebPage(QStringLiteral("https://vireo-lab.org/"));
const QUrl TAboutBox::AuthorMail(QStringLiteral("mailto:developers@vireo-lab.org"));

TAboutBox::TAboutBox(QWidget* parent) : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("AboutBox"));
    setWindowTitle(QStringLiteral("About"));
    setModal(true);

    auto* panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("Panel1"));
    panel->setFrameShape(QFrame::Panel);
    panel->setFrameShadow(QFrame::Raised);

    ProgramIcon = new QLabel(panel);
    ProgramIcon->setObjectName(QStringLiteral("ProgramIcon"));
    ProgramIcon->setPixmap(Glyphs::ProgramPixmap(64));
    ProgramIcon->setCursor(Qt::PointingHandCursor);
    // The tooltip shows the web page the icon opens.
    ProgramIcon->setToolTip(WebPage.toString());
    // A label has no click signal, so the dialog filters its events and turns a left-button
    // release into ProgramIconClick.
    ProgramIcon->installEventFilter(this);

    auto* appLabel = new QLabel(QStringLiteral("APLICATION"), panel);
    ProductName = new QLabel(QStringLiteral("Vireo Lab"), panel);
    ProductName->setObjectName(QStringLiteral("ProductName"));
    QFont big = ProductName->font();
    big.setBold(true);
    big.setPointSizeF(big.pointSizeF() * 1.4);
    ProductName->setFont(big);
    Version = new QLabel(QStringLiteral("Version ") + QString::fromLatin1(VireoVersion), panel);
    Version->setObjectName(QStringLiteral("Version"));
    auto* organisation1 = new QLabel(QStringLiteral("Vireo Lab research group"), panel);
    auto* organisation2 = new QLabel(QStringLiteral("Colour image filtering laboratory"), panel);
    auto* programmerLabel = new QLabel(QStringLiteral("PROGRAMMER"), panel);
    auto* author = new QLabel(QStringLiteral("The Vireo Lab developers"), panel);
    // The path of a mailto URL is the address without its scheme, so the label shows only the
    // address.
    mailtoL = new QLabel(AuthorMail.path(), panel);
    mailtoL->setObjectName(QStringLiteral("mailtoL"));
    mailtoL->setStyleSheet(QStringLiteral("color: blue; text-decoration: underline;"));
    mailtoL->setCursor(Qt::PointingHandCursor);
    mailtoL->installEventFilter(this);

    auto* grid = new QGridLayout(panel);
    // The icon covers rows 0 to 2 of column 0, beside the caption, name and version; rows 3 to 7
    // span both columns.
    grid->addWidget(ProgramIcon, 0, 0, 3, 1, Qt::AlignTop);
    grid->addWidget(appLabel, 0, 1);
    grid->addWidget(ProductName, 1, 1);
    grid->addWidget(Version, 2, 1);
    grid->addWidget(organisation1, 3, 0, 1, 2);
    grid->addWidget(organisation2, 4, 0, 1, 2);
    grid->addWidget(programmerLabel, 5, 0, 1, 2);
    grid->addWidget(author, 6, 0, 1, 2);
    grid->addWidget(mailtoL, 7, 0, 1, 2);

    OKButton = new QPushButton(QStringLiteral("OK"), this);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    OKButton->setDefault(true);
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(panel);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OKButton);
    buttons->addStretch();
    layout->addLayout(buttons);
    // The dialog takes its layout's size hint and cannot be resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void TAboutBox::ProgramIconClick() { QDesktopServices::openUrl(WebPage); }
void TAboutBox::mailtoLClick() { QDesktopServices::openUrl(AuthorMail); }

bool TAboutBox::eventFilter(QObject* watched, QEvent* event)
{
    // Only a left-button release on one of the two labels counts as a click; every other event
    // goes on to the base filter.
    if (event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        if (watched == ProgramIcon) {
            ProgramIconClick();
            // Returning true consumes the release, so the label does not handle it as well.
            return true;
        }
        if (watched == mailtoL) {
            mailtoLClick();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TAboutBox::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // screen() can be null, and then the dialog stays where the window system placed it. The move
    // gives the dialog's top-left corner: for an available area of 1920 by 1040 at the origin, the
    // centre is (959, 519); a 300 by 200 dialog has its centre at (149, 99), so it moves to (810,
    // 420).
    if (const QScreen* s = screen())
        move(s->availableGeometry().center() - rect().center());
    OKButton->setFocus();
}

} // namespace vireo
