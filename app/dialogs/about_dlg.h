#pragma once
// The About page (the last tab of the settings sheet) and the About box that
// shows the same page. The links open http, https and mailto addresses only.
#include <QDialog>
#include <QLabel>
#include <QUrl>

#include "app/dialogs/settings_page.h"

class CAboutImplDlg : public apputil::CSettingsPage {
    Q_OBJECT
public:
    CAboutImplDlg(const apputil::TDialogHost& host, QWidget* parent = nullptr);

    void UpdateCultureTexts() override;

    // The targets of the three links.
    static QUrl HomePageUrl();
    static QUrl SupportMailUrl();
    static QUrl DonatePageUrl();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void OpenLink(const QUrl& url);

    QLabel* m_icon = nullptr;
    QLabel* m_statics[5] = {}; // 3077 to 3081
    QLabel* m_homePage = nullptr;     // 3088
    QLabel* m_supportEmail = nullptr; // 3087
    QLabel* m_donate = nullptr;       // 3086
};

class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    explicit CAboutDlg(const apputil::TDialogHost& host, QWidget* parent = nullptr);

    CAboutImplDlg* GetPage() const { return m_page; }

private:
    CAboutImplDlg* m_page = nullptr;
};

// True for the schemes the About links may open.
bool IsOpenableLink(const QUrl& url);
