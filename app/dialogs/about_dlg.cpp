/*
 * Builds the About page from the product table. The page shows a title with name and version, a
 * fixed warranty line, and three links whose targets are rebuilt from the table on each click
 * rather than taken from the clicked text. OpenLink hands a target to the host only when
 * IsOpenableLink accepts it. CAboutDlg wraps the same page with an OK button.
 */
#include "app/dialogs/about_dlg.h"

#include <QGridLayout>
#include <QPushButton>
#include <QUrlQuery>
#include <QVBoxLayout>

#include "app/dialogs/dialog_texts.h"
#include "app/resources/app_icon.h"
#include "core/util/text_utils.h"
#include "localisation/tables/product_table.h"

using apputil::LoadDlgLabelString;
using apputil::LoadDlgString;

namespace {

// The view need not end in a null, so its length is passed explicitly.
QString ToQString(std::wstring_view text) { return QString::fromWCharArray(text.data(), static_cast<int>(text.size())); }

// The version as the About page shows it.
constexpr wchar_t kVersionText[] = L"0,8,1,821";

// Fills the text's placeholder with v1, as with the product name in "{#} home page".
QString Fill(const QString& text, std::wstring_view v1)
{
    return QString::fromStdWString(tarvell::util::FormatPlaceholders(text.toStdWString(), v1));
}

} // namespace

bool IsOpenableLink(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    // The scheme is lower-cased, so "HTTP" and "MailTo" pass; mailto needs no host.
    return url.isValid() &&
           (scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("mailto"));
}

QUrl CAboutImplDlg::HomePageUrl() { return QUrl(ToQString(g_CurrentProduct.homePage)); }

QUrl CAboutImplDlg::DonatePageUrl() { return QUrl(ToQString(g_CurrentProduct.donationPage)); }

QUrl CAboutImplDlg::SupportMailUrl()
{
    QUrl url;
    url.setScheme(QStringLiteral("mailto"));
    // The address goes in the path and the product name in the subject query item, which QUrl
    // encodes.
    url.setPath(ToQString(g_CurrentProduct.supportAddress));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("subject"), ToQString(g_CurrentProduct.name));
    url.setQuery(query);
    return url;
}

CAboutImplDlg::CAboutImplDlg(const apputil::TDialogHost& host, QWidget* parent) : CSettingsPage(host, "113", parent)
{
    m_icon = new QLabel(this);
    m_icon->setObjectName(QStringLiteral("128"));
    m_icon->setPixmap(apputil::GetAppIcon().pixmap(32, 32));
    for (int i = 0; i < 5; ++i) {
        m_statics[i] = new QLabel(this);
        apputil::SetControlId(m_statics[i], 3077 + i);
    }
    // Strong focus lets showEvent put the focus on the title line.
    m_statics[0]->setFocusPolicy(Qt::StrongFocus);
    m_homePage = apputil::MakeLinkLabel(this, 3088);
    m_supportEmail = apputil::MakeLinkLabel(this, 3087);
    m_donate = apputil::MakeLinkLabel(this, 3086);
    // Each lambda ignores the activated href and opens the URL built from the product table.
    connect(m_homePage, &QLabel::linkActivated, this, [this] { OpenLink(HomePageUrl()); });
    connect(m_supportEmail, &QLabel::linkActivated, this, [this] { OpenLink(SupportMailUrl()); });
    connect(m_donate, &QLabel::linkActivated, this, [this] { OpenLink(DonatePageUrl()); });

    auto* grid = new QGridLayout(this);
    // The icon spans the first two rows of column 0; row 8 takes the spare height so the lines
    // stay at the top.
    grid->addWidget(m_icon, 0, 0, 2, 1, Qt::AlignTop);
    grid->addWidget(m_statics[0], 0, 1);
    grid->addWidget(m_statics[1], 1, 1);
    grid->addWidget(m_statics[2], 2, 1);
    grid->addWidget(m_homePage, 3, 1);
    grid->addWidget(m_statics[3], 4, 1);
    grid->addWidget(m_supportEmail, 5, 1);
    grid->addWidget(m_statics[4], 6, 1);
    grid->addWidget(m_donate, 7, 1);
    grid->setRowStretch(8, 1);
    grid->setColumnStretch(1, 1);

    // UpdateCultureTexts does not touch this line, so it keeps this text after a culture update.
    m_statics[1]->setText(QStringLiteral("Clipvane comes with no warranty of any kind."));
    UpdateCultureTexts();
}

void CAboutImplDlg::UpdateCultureTexts()
{
    const std::wstring_view name = g_CurrentProduct.name;
    // The product name and kVersionText are passed for the title's two placeholders.
    m_statics[0]->setText(QString::fromStdWString(tarvell::util::FormatPlaceholders(
        LoadDlgString(100801, L"{#}, Version {#}").toStdWString(), name, kVersionText)));
    m_statics[2]->setText(Fill(LoadDlgLabelString(100802, L"{#} home page"), name));
    m_statics[3]->setText(LoadDlgLabelString(100803, L"Support Email"));
    m_statics[4]->setText(Fill(LoadDlgLabelString(100804, L"Donate to the {#}"), name));
    m_homePage->setText(apputil::MakeLinkHtml(ToQString(g_CurrentProduct.homePage)));
    m_supportEmail->setText(apputil::MakeLinkHtml(ToQString(g_CurrentProduct.supportAddress)));
    m_donate->setText(apputil::MakeLinkHtml(ToQString(g_CurrentProduct.donationPage)));
}

void CAboutImplDlg::showEvent(QShowEvent* event)
{
    CSettingsPage::showEvent(event);
    m_statics[0]->setFocus();
}

void CAboutImplDlg::OpenLink(const QUrl& url)
{
    if (IsOpenableLink(url))
        apputil::OpenHostUrl(m_host, url);
}

CAboutDlg::CAboutDlg(const apputil::TDialogHost& host, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("100"));
    setWindowTitle(QStringLiteral("About ") + ToQString(g_CurrentProduct.name));
    m_page = new CAboutImplDlg(host, this);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    // Id 1 with setDefault makes Enter accept the dialog.
    apputil::SetControlId(ok, 1);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_page, 1);
    layout->addWidget(ok, 0, Qt::AlignHCenter);
}
