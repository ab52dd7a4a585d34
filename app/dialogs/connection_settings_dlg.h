#pragma once
// The Connection page: the system's proxy settings or a proxy of the
// program's own, with server, port, login and password. The password edit is
// masked and its text is never logged. The port takes 0 to 65535 only; any
// other text leaves the last port. Control characters typed or pasted into
// server, login or password are dropped (the request layer refuses them);
// values set by the program are shown as they are.
#include <QLabel>
#include <string>

#include "app/dialogs/settings_page.h"

class QCheckBox;
class QGroupBox;
class QLineEdit;

class CConnectionSettingsDlg : public apputil::CSettingsPage {
    Q_OBJECT
public:
    CConnectionSettingsDlg(const apputil::TDialogHost& host, QWidget* parent = nullptr);

    void UpdateControls();
    void UpdateCultureTexts() override;

    // The port a typed text gives: the value for an integer text from 0 to
    // 65535, else `current`.
    static int PortFromText(const QString& text, int current);

    bool m_useSystemSettings = true;
    bool m_useProxy = false;
    std::wstring m_server;
    int m_port = 0;
    std::wstring m_login;
    std::wstring m_password;

private:
    void ApplyEnablingRule();
    // The user's text of the edit without control characters; the edit
    // drops them too, keeping the cursor where it was among the rest.
    static std::wstring TakeTypedText(QLineEdit* edit, const QString& typed);
    void OnViewSystemSettings();

    QCheckBox* m_useSystemBox = nullptr; // 2046
    QCheckBox* m_useProxyBox = nullptr;  // 2037
    QGroupBox* m_group = nullptr;        // 1040
    QLabel* m_serverLabel = nullptr;     // 1041
    QLineEdit* m_serverEdit = nullptr;   // 1042
    QLabel* m_portLabel = nullptr;       // 1043
    QLineEdit* m_portEdit = nullptr;     // 1044
    QLabel* m_loginLabel = nullptr;      // 1045
    QLineEdit* m_loginEdit = nullptr;    // 1046
    QLabel* m_passwordLabel = nullptr;   // 1047
    QLineEdit* m_passwordEdit = nullptr; // 1048
    QLabel* m_systemLink = nullptr;      // 1067
};

// The proxy variables the request layer reads, in its order, one line each,
// with any user name and password in them masked.
QString DescribeSystemProxy();
// "scheme://user:password@host:port" -> "scheme://****@host:port"
// (apputil::MaskProxyUserInfo).
QString MaskProxyCredentials(const QString& value);
