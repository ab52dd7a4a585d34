#include "app/dialogs/connection_settings_dlg.h"

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "app/dialogs/dialog_texts.h"
#include "app/util/proxy_text.h"
#include "app/util/widget_utils.h"
#include "core/util/text_utils.h"
#include "platform/http/http_api.h"
#include "platform/http/system_proxy.h"

using apputil::LoadDlgLabelString;
using apputil::LoadDlgLinkString;
using apputil::LoadDlgString;

namespace {

constexpr int kMaxPort = 65535;

} // namespace

QString MaskProxyCredentials(const QString& value)
{
    return QString::fromStdWString(apputil::MaskProxyUserInfo(value.toStdWString()));
}

QString DescribeSystemProxy()
{
    namespace http = tarvell::platform::http;
    QString text;
    for (const http::TProxyVariable& variable : http::ReadProxyVariables()) {
        QString value = QString::fromStdString(variable.value);
        if (variable.use != http::EProxyVariableUse::Bypass)
            value = MaskProxyCredentials(value);
        text += QString::fromLatin1(variable.name) + QStringLiteral(" = ") + value + QLatin1Char('\n');
    }
    return text;
}

CConnectionSettingsDlg::CConnectionSettingsDlg(const apputil::TDialogHost& host, QWidget* parent)
    : CSettingsPage(host, "111", parent)
{
    m_useSystemBox = apputil::MakeControl<QCheckBox>(this, 2046);
    m_useProxyBox = apputil::MakeControl<QCheckBox>(this, 2037);
    m_group = apputil::MakeControl<QGroupBox>(this, 1040);
    m_serverLabel = apputil::MakeControl<QLabel>(m_group, 1041);
    m_serverEdit = apputil::MakeControl<QLineEdit>(m_group, 1042);
    m_portLabel = apputil::MakeControl<QLabel>(m_group, 1043);
    m_portEdit = apputil::MakeControl<QLineEdit>(m_group, 1044);
    m_loginLabel = apputil::MakeControl<QLabel>(m_group, 1045);
    m_loginEdit = apputil::MakeControl<QLineEdit>(m_group, 1046);
    m_passwordLabel = apputil::MakeControl<QLabel>(m_group, 1047);
    m_passwordEdit = apputil::MakeControl<QLineEdit>(m_group, 1048);
    m_passwordEdit->setEchoMode(QLineEdit::Password);
    m_systemLink = apputil::MakeLinkLabel(this, 1067);

    connect(m_useSystemBox, &QCheckBox::clicked, this, [this](bool checked) {
        m_useSystemSettings = checked;
        ApplyEnablingRule();
    });
    connect(m_useProxyBox, &QCheckBox::clicked, this, [this](bool checked) {
        m_useProxy = checked;
        ApplyEnablingRule();
    });
    connect(m_serverEdit, &QLineEdit::textEdited, this,
            [this](const QString& t) { m_server = TakeTypedText(m_serverEdit, t); });
    connect(m_loginEdit, &QLineEdit::textEdited, this,
            [this](const QString& t) { m_login = TakeTypedText(m_loginEdit, t); });
    connect(m_passwordEdit, &QLineEdit::textEdited, this,
            [this](const QString& t) { m_password = TakeTypedText(m_passwordEdit, t); });
    connect(m_portEdit, &QLineEdit::textEdited, this, [this](const QString& t) { m_port = PortFromText(t, m_port); });
    connect(m_systemLink, &QLabel::linkActivated, this, &CConnectionSettingsDlg::OnViewSystemSettings);

    auto* grid = new QGridLayout(m_group);
    grid->addWidget(m_serverLabel, 0, 0);
    grid->addWidget(m_serverEdit, 0, 1);
    grid->addWidget(m_portLabel, 1, 0);
    grid->addWidget(m_portEdit, 1, 1);
    grid->addWidget(m_loginLabel, 2, 0);
    grid->addWidget(m_loginEdit, 2, 1);
    grid->addWidget(m_passwordLabel, 3, 0);
    grid->addWidget(m_passwordEdit, 3, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_useSystemBox);
    layout->addWidget(m_useProxyBox);
    layout->addWidget(m_group);
    layout->addWidget(m_systemLink);
    layout->addStretch(1);

    UpdateCultureTexts();
    UpdateControls();
}

int CConnectionSettingsDlg::PortFromText(const QString& text, int current)
{
    const std::wstring wide = text.toStdWString();
    if (!tarvell::util::IsIntegerText(wide))
        return current;
    const double value = std::wcstod(wide.c_str(), nullptr);
    if (value < 0 || value > kMaxPort)
        return current;
    return static_cast<int>(value);
}

std::wstring CConnectionSettingsDlg::TakeTypedText(QLineEdit* edit, const QString& typed)
{
    QString kept;
    kept.reserve(typed.size());
    const int cursor = edit->cursorPosition();
    int keptBeforeCursor = 0;
    for (int i = 0; i < typed.size(); ++i) {
        if (tarvell::platform::http::IsLoginControlCharacter(typed[i].unicode()))
            continue;
        kept += typed[i];
        if (i < cursor)
            ++keptBeforeCursor;
    }
    if (kept.size() != typed.size()) {
        // A change made by the program: it emits no textEdited.
        edit->setText(kept);
        edit->setCursorPosition(keptBeforeCursor);
    }
    return kept.toStdWString();
}

void CConnectionSettingsDlg::UpdateControls()
{
    m_useSystemBox->setChecked(m_useSystemSettings);
    m_useProxyBox->setChecked(m_useProxy);
    m_serverEdit->setText(QString::fromStdWString(m_server));
    m_loginEdit->setText(QString::fromStdWString(m_login));
    m_passwordEdit->setText(QString::fromStdWString(m_password));
    tarvell::util::SetWindowInt(m_portEdit, m_port);
    ApplyEnablingRule();
}

void CConnectionSettingsDlg::ApplyEnablingRule()
{
    m_useProxyBox->setEnabled(!m_useSystemSettings);
    const bool edits = !m_useSystemSettings && m_useProxy;
    for (QLineEdit* edit : {m_serverEdit, m_portEdit, m_loginEdit, m_passwordEdit})
        edit->setEnabled(edits);
}

void CConnectionSettingsDlg::UpdateCultureTexts()
{
    m_useSystemBox->setText(LoadDlgString(100240, L"Use System Internet Settings"));
    m_useProxyBox->setText(LoadDlgString(100241, L"Use Proxy"));
    m_group->setTitle(LoadDlgString(100242, L"Proxy Settings"));
    m_serverLabel->setText(LoadDlgLabelString(100243, L"Server"));
    m_portLabel->setText(LoadDlgLabelString(100244, L"Port"));
    m_loginLabel->setText(LoadDlgLabelString(100245, L"Login"));
    m_passwordLabel->setText(LoadDlgLabelString(100246, L"Password"));
    m_systemLink->setText(LoadDlgLinkString(100247, L"View System Internet Settings"));
}

void CConnectionSettingsDlg::OnViewSystemSettings()
{
    // Shows the environment's proxy settings; nothing is started.
    auto* box = new QDialog(this);
    box->setObjectName(QStringLiteral("systemProxySettings"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowTitle(LoadDlgString(100247, L"View System Internet Settings"));
    auto* text = new QPlainTextEdit(box);
    text->setReadOnly(true);
    text->setPlainText(DescribeSystemProxy());
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, box);
    connect(buttons, &QDialogButtonBox::rejected, box, &QDialog::reject);
    auto* layout = new QVBoxLayout(box);
    layout->addWidget(text);
    layout->addWidget(buttons);
    box->open();
}
