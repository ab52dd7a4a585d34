/*
 * Declares, as inline constexpr wide-string arrays, the keys under which application settings and
 * downloader options are stored, plus a few default texts and a reference table of Windows
 * privilege names. Because each constant is inline constexpr, it has one definition shared by
 * every translation unit that includes the header. kAppSettingNames and kDownloaderOptionNames
 * gather the two groups of keys as string views so they can be walked by position, so a new key
 * must be added both as a constant and to its list. kCultureSettingName and
 * kWordToReplaceFNameReservedSymbol stay outside both lists, so kAppSettingNames holds no text
 * twice.
 */
#pragma once
// The names of every application setting and downloader option, and a few
// shared default texts. Settings store keys and registry value names are
// case-sensitive, so every reader and writer spells them through these
// constants. All are compile-time constants, readable from any thread.
#include <array>
#include <string_view>

// The reference records that the settings code reads alongside the names
// (g_DefaultCulture, g_SupportedCultures, g_CurrentProduct...).
#include "localisation/tables/culture_table.h"
#include "localisation/tables/product_table.h"

namespace tarvell::names {

// Application settings, in their order of declaration.
inline constexpr wchar_t kLanguageId[] = L"LanguageId";
inline constexpr wchar_t kShowConfirmDialog[] = L"ShowConfirmDialog"; // declared only: never stored
// Each text equals its constant's name without the leading k. The text, not the identifier, is the
// stored key, so renaming a constant is harmless, while changing a text leaves values saved under
// the old key unread.
inline constexpr wchar_t kPlaySoundWhenComplete[] = L"PlaySoundWhenComplete";
inline constexpr wchar_t kShowAlertWhenComplete[] = L"ShowAlertWhenComplete";
inline constexpr wchar_t kPreferredVideoFormat[] = L"PreferredVideoFormat";
inline constexpr wchar_t kPreferredVideoFrame[] = L"PreferredVideoFrame";
inline constexpr wchar_t kUseSystemNetSettings[] = L"UseSystemNetSettings";
inline constexpr wchar_t kUseNetProxy[] = L"UseNetProxy";
// kNetProxyServer to kNetProxyPassword take positions 8 to 11 in kAppSettingNames, counting
// kLanguageId as 0, because that list follows this declaration order.
inline constexpr wchar_t kNetProxyServer[] = L"NetProxyServer";
inline constexpr wchar_t kNetProxyPort[] = L"NetProxyPort";
inline constexpr wchar_t kNetProxyLogin[] = L"NetProxyLogin";
inline constexpr wchar_t kNetProxyPassword[] = L"NetProxyPassword";
inline constexpr wchar_t kShowIconOnButton[] = L"ShowIconOnButton";
inline constexpr wchar_t kShowHintOnButton[] = L"ShowHintOnButton";
inline constexpr wchar_t kAppVisualStyle[] = L"AppVisualStyle";
inline constexpr wchar_t kTabVisualStyle[] = L"TabVisualStyle";
inline constexpr wchar_t kTabsLocation[] = L"TabsLocation";
inline constexpr wchar_t kShowBtnReportBugs[] = L"ShowBtnReportBugs";
inline constexpr wchar_t kShowBtnViewLogs[] = L"ShowBtnViewLogs";
inline constexpr wchar_t kUseLogFile[] = L"UseLogFile";
inline constexpr wchar_t kLogLevel[] = L"LogLevel";
inline constexpr wchar_t kLogFileMaxSize[] = L"LogFileMaxSize";
inline constexpr wchar_t kOutputDir[] = L"OutputDir";
inline constexpr wchar_t kDownloadFileImmediately[] = L"DownloadFileImmediately";
inline constexpr wchar_t kNumberOfDownloadThreads[] = L"NumberOfDownloadThreads";
inline constexpr wchar_t kShowConfirmDialogToStopDownload[] = L"ShowConfirmDialogToStopDownload";
inline constexpr wchar_t kAllowUsersToShutdown[] = L"AllowUsersToShutdown";
// This is the last setting, at position 27 of kAppSettingNames; a setting added after it must also
// be appended to that list, with the list's size raised to 29.
inline constexpr wchar_t kShutdownAfterComplete[] = L"ShutdownAfterComplete";

// The culture setting as the application object and the settings loader name
// it: the same text as kLanguageId, so both reach one store entry.
inline constexpr wchar_t kCultureSettingName[] = L"LanguageId";

// The text that replaces characters a file name may not hold.
inline constexpr wchar_t kWordToReplaceFNameReservedSymbol[] = L"WordToReplaceFNameReservedSymbol";

// The 28 application setting names in their order of declaration.
inline constexpr std::array<std::wstring_view, 28> kAppSettingNames = {
    kLanguageId, kShowConfirmDialog, kPlaySoundWhenComplete, kShowAlertWhenComplete,
    kPreferredVideoFormat, kPreferredVideoFrame, kUseSystemNetSettings, kUseNetProxy,
    kNetProxyServer, kNetProxyPort, kNetProxyLogin, kNetProxyPassword,
    kShowIconOnButton, kShowHintOnButton, kAppVisualStyle, kTabVisualStyle,
    kTabsLocation, kShowBtnReportBugs, kShowBtnViewLogs, kUseLogFile,
    kLogLevel, kLogFileMaxSize, kOutputDir, kDownloadFileImmediately,
    kNumberOfDownloadThreads, kShowConfirmDialogToStopDownload, kAllowUsersToShutdown, kShutdownAfterComplete,
};

// Downloader options: keys of the option store of every request and content
// downloader.
inline constexpr wchar_t kWebDefaultOutputBufferSize[] = L"web_default_output_buffer_size";
inline constexpr wchar_t kWebDestinationFile[] = L"web_destination_file"; // declared only
inline constexpr wchar_t kWebBufferSizeToReadResponse[] = L"web_buffer_size_to_read_response";
inline constexpr wchar_t kWebNumberOfRestarts[] = L"web_number_of_restarts";
inline constexpr wchar_t kWebDelayBetweenAttempts[] = L"web_delay_between_attempts"; // milliseconds
inline constexpr wchar_t kWebNumberOfBytesToDownload[] = L"web_number_of_bytes_to_download"; // 0: all
inline constexpr wchar_t kHttpVerb[] = L"http_verb";
inline constexpr wchar_t kHttpUserAgent[] = L"http_user_agent";
inline constexpr wchar_t kHttpResponseCookies[] = L"http_response_cookies"; // declared only

// The 9 in the type must match the initializer count: one name too many fails to compile, while
// one too few leaves a trailing empty string_view in the list.
inline constexpr std::array<std::wstring_view, 9> kDownloaderOptionNames = {
    kWebDefaultOutputBufferSize, kWebDestinationFile, kWebBufferSizeToReadResponse,
    kWebNumberOfRestarts, kWebDelayBetweenAttempts, kWebNumberOfBytesToDownload,
    kHttpVerb, kHttpUserAgent, kHttpResponseCookies,
};

// Default texts.
inline constexpr wchar_t kDefaultUserAgent[] =
    L"Mozilla/5.0 (Windows NT 6.1; rv:13.0) Gecko/20100101 Firefox/13.0.1";
// These texts and kDefaultUserAgent are values, not store keys; no stored setting is looked up
// under them.
inline constexpr wchar_t kDefaultFileTitle[] = L"video";
inline constexpr wchar_t kDefaultReplacement[] = L"_";
// A bare file name with no folder part, so the code that opens it has to join it to a folder.
inline constexpr wchar_t kHistoryFileName[] = L"url_history.txt";

// Windows privilege names with their descriptions, kept with the names for
// reference; nothing reads them.
struct TPrivilegeName {
    // Both views point at string literals, which have static storage, so a view taken from the
    // table stays valid for the whole run of the program.
    std::wstring_view name;
    std::wstring_view description;
};

// The entries are in ascending ASCII order of name. The outer braces belong to std::array and the
// inner ones to the built-in array it wraps, and as with the lists above, the 35 must equal the
// entry count.
inline constexpr std::array<TPrivilegeName, 35> kPrivilegeNames = {{
    {L"SeAssignPrimaryTokenPrivilege", L"Required to assign the primary token of a process"},
    {L"SeAuditPrivilege", L"Required to generate audit-log entries"},
    {L"SeBackupPrivilege", L"Required to perform backup operations"},
    {L"SeChangeNotifyPrivilege", L"Required to receive notifications of changes to files or directories"},
    {L"SeCreateGlobalPrivilege", L"Required to create named file mapping objects in the global namespace"},
    {L"SeCreatePagefilePrivilege", L"Required to create a paging file"},
    {L"SeCreatePermanentPrivilege", L"Required to create a permanent object"},
    {L"SeCreateSymbolicLinkPrivilege", L"Required to create a symbolic link"},
    {L"SeCreateTokenPrivilege", L"Required to create a primary token"},
    {L"SeDebugPrivilege", L"Required to debug and adjust the memory of a process owned by another account"},
    {L"SeEnableDelegationPrivilege", L"Required to mark user and computer accounts as trusted for delegation"},
    {L"SeImpersonatePrivilege", L"Required to impersonate"},
    {L"SeIncreaseBasePriorityPrivilege", L"Required to increase the base priority of a process"},
    {L"SeIncreaseQuotaPrivilege", L"Required to increase the quota assigned to a process"},
    {L"SeIncreaseWorkingSetPrivilege", L"Required to allocate more memory for applications that run in the context of users"},
    {L"SeLoadDriverPrivilege", L"Required to load or unload a device driver"},
    {L"SeLockMemoryPrivilege", L"Required to lock physical pages in memory"},
    {L"SeMachineAccountPrivilege", L"Required to create a computer account"},
    {L"SeManageVolumePrivilege", L"Required to enable volume management privileges"},
    {L"SeProfileSingleProcessPrivilege", L"Required to gather profiling information for a single process"},
    {L"SeRelabelPrivilege", L"Required to modify the mandatory integrity level of an object"},
    {L"SeRemoteShutdownPrivilege", L"Required to shut down a system using a network request"},
    {L"SeRestorePrivilege", L"Required to perform restore operations"},
    {L"SeSecurityPrivilege", L"Required to perform a number of security-related functions, such as controlling and viewing audit messages"},
    {L"SeShutdownPrivilege", L"Required to shut down a local system"},
    {L"SeSyncAgentPrivilege", L"Required for a domain controller to use the directory synchronization services"},
    {L"SeSystemEnvironmentPrivilege", L"Required to modify the nonvolatile RAM of systems that use this type of memory to store configuration information"},
    {L"SeSystemProfilePrivilege", L"Required to gather profiling information for the entire system"},
    {L"SeSystemtimePrivilege", L"Required to modify the system time"},
    {L"SeTakeOwnershipPrivilege", L"Required to take ownership of an object without being granted discretionary access"},
    {L"SeTcbPrivilege", L"This privilege identifies its holder as part of the trusted computer base"},
    {L"SeTimeZonePrivilege", L"Required to adjust the time zone associated with the computer's internal clock"},
    {L"SeTrustedCredManAccessPrivilege", L"Required to access Credential Manager as a trusted caller"},
    {L"SeUndockPrivilege", L"Required to undock a laptop"},
    {L"SeUnsolicitedInputPrivilege", L"Required to read unsolicited input from a terminal device"},
}};

} // namespace tarvell::names
