/*
 * Gives the English text of a system error number from one of two fixed tables: one for Win32 and
 * WinHTTP numbers, one for Simple MAPI numbers. Both hold TSystemText entries sorted by code, and
 * IsAscending checks that order at compile time. One Find template does the binary search for
 * either table. FormatSystemMessage and FormatMapiMessage only choose the table, so one number can
 * give different texts: 1 is "Incorrect function" in one and "The user cancelled the message" in
 * the other. An unknown number gives an empty string.
 */
#include "localisation/errors/system_messages.h"

#include <algorithm>
#include <iterator>

namespace tarvell::errhlp {

namespace {

// Each entry holds a number and a pointer to a string literal, so both tables are built at compile
// time and need no run-time setup.
struct TSystemText {
    // The search key; it must be unique within its table.
    std::uint32_t code;
    // Points at a string literal that lives for the whole program; Find copies it into the
    // returned string on each call.
    const wchar_t* text;
};

// Win32 and WinHTTP numbers, ascending.
constexpr TSystemText kSystemTexts[] = {
    {0, L"The operation completed successfully"},
    {1, L"Incorrect function"},
    {2, L"The system cannot find the file specified"},
    {3, L"The system cannot find the path specified"},
    {4, L"The system cannot open the file"},
    {5, L"Access is denied"},
    {6, L"The handle is invalid"},
    {8, L"Not enough memory resources are available to process this command"},
    {10, L"The environment is incorrect"},
    {13, L"The data is invalid"},
    {14, L"Not enough memory resources are available to complete this operation"},
    {17, L"The system cannot move the file to a different disk drive"},
    {18, L"There are no more files"},
    {19, L"The media is write protected"},
    {21, L"The device is not ready"},
    {29, L"The system cannot write to the specified device"},
    {30, L"The system cannot read from the specified device"},
    {31, L"A device attached to the system is not functioning"},
    {32, L"The process cannot access the file because it is being used by another process"},
    {33, L"The process cannot access the file because another process has locked a portion of the file"},
    {38, L"Reached the end of the file"},
    {39, L"The disk is full"},
    {50, L"The request is not supported"},
    {80, L"The file exists"},
    {87, L"The parameter is incorrect"},
    {109, L"The pipe has been ended"},
    {110, L"The system cannot open the device or file specified"},
    {112, L"There is not enough space on the disk"},
    {122, L"The data area passed to a system call is too small"},
    {123, L"The filename, directory name, or volume label syntax is incorrect"},
    {126, L"The specified module could not be found"},
    {131, L"An attempt was made to move the file pointer before the beginning of the file"},
    {132, L"The file pointer cannot be set on the specified device or file"},
    {145, L"The directory is not empty"},
    {161, L"The specified path is invalid"},
    {170, L"The requested resource is in use"},
    {183, L"Cannot create a file when that file already exists"},
    {206, L"The filename or extension is too long"},
    {232, L"The pipe is being closed"},
    {234, L"More data is available"},
    {258, L"The wait operation timed out"},
    {259, L"No more data is available"},
    {267, L"The directory name is invalid"},
    {318, L"The scope specified was not found"},
    {995, L"The I/O operation has been aborted because of either a thread exit or an application request"},
    {998, L"Invalid access to memory location"},
    {1117, L"The request could not be performed because of an I/O device error"},
    {1155, L"No application is associated with the specified file for this operation"},
    {1168, L"Element not found"},
    {1223, L"The operation was canceled by the user"},
    {1460, L"This operation returned because the timeout period expired"},
    {1805, L"The environment specified is invalid"},
    {1921, L"The name of the file cannot be resolved by the system"},
    // WinHTTP.
    {12001, L"No more handles could be generated at this time"},
    {12002, L"The operation timed out"},
    {12003, L"An extended error was returned from the server"},
    {12004, L"An internal error occurred in the HTTP services"},
    {12005, L"The URL is invalid"},
    {12006, L"The URL does not use a recognized protocol"},
    {12007, L"The server name or address could not be resolved"},
    {12008, L"A protocol with the required capabilities was not found"},
    {12009, L"The option is invalid"},
    {12010, L"The length of an option is incorrect for the type of option"},
    {12011, L"The option cannot be set, only queried"},
    {12012, L"The HTTP services have been shut down"},
    {12013, L"The server refused the user name"},
    {12014, L"The server refused the password"},
    {12015, L"The login attempt failed"},
    {12016, L"The requested operation is invalid"},
    {12017, L"The operation has been canceled"},
    {12018, L"The type of handle supplied is incorrect for this operation"},
    {12019, L"The handle supplied is not in the correct state for this operation"},
    {12029, L"A connection with the server could not be established"},
    {12030, L"The connection with the server was terminated abnormally"},
    {12032, L"The request must be sent again"},
    {12037, L"The date of the server certificate is not valid"},
    {12038, L"The host name of the server certificate does not match the server"},
    {12044, L"The server requires a client certificate"},
    {12045, L"The certificate authority of the server certificate is not trusted"},
    {12057, L"The revocation of the server certificate could not be checked"},
    {12100, L"The operation cannot be carried out before the request is opened"},
    {12101, L"The operation cannot be carried out before the request is sent"},
    {12102, L"The operation cannot be carried out after the request has been sent"},
    {12103, L"The operation cannot be carried out after the request has been opened"},
    {12150, L"The requested header could not be located"},
    {12152, L"The server returned an invalid or unrecognized response"},
    {12153, L"The supplied header is invalid"},
    {12154, L"The request made to query headers is invalid"},
    {12155, L"The header could not be added because it already exists"},
    {12156, L"The redirection failed because either the scheme changed or all attempts made to redirect failed"},
    {12157, L"An error occurred in the secure channel support"},
    {12166, L"An error occurred executing the proxy auto-configuration script"},
    {12167, L"The proxy auto-configuration script could not be downloaded"},
    {12169, L"The server certificate is invalid"},
    {12170, L"The server certificate has been revoked"},
    {12172, L"The HTTP services are not initialized"},
    {12175, L"A security error occurred"},
    {12178, L"The proxy auto-configuration service returned an error"},
    {12179, L"The server certificate is not valid for the requested usage"},
    {12180, L"Automatic proxy detection failed"},
    {12181, L"The response contains too many headers"},
    {12182, L"The headers of the response exceed the size limit"},
    {12183, L"A chunk header of the response exceeds the size limit"},
    {12184, L"The response exceeds the drain size limit"},
    {12185, L"The client certificate has no private key"},
    {12186, L"The private key of the client certificate cannot be accessed"},
};

// Simple MAPI numbers, ascending.
constexpr TSystemText kMapiTexts[] = {
    {1, L"The user cancelled the message"},
    {2, L"The mail client could not send the message"},
    {3, L"Logging on to the mail client failed"},
    {4, L"The disk is full"},
    {5, L"There was not enough memory to send the message"},
    {6, L"Access to the mail client was denied"},
    {8, L"Too many mail sessions are open"},
    {9, L"The message has too many attachments"},
    {10, L"The message has too many recipients"},
    {11, L"An attachment was not found"},
    {12, L"An attachment could not be opened"},
    {13, L"An attachment could not be written to a temporary file"},
    {14, L"A recipient is not in the address book"},
    {15, L"The type of a recipient is invalid"},
    {16, L"No messages were found"},
    {17, L"The message is invalid"},
    {18, L"The text of the message is too large"},
    {19, L"The mail session is invalid"},
    {20, L"The message type is not supported"},
    {21, L"A recipient matches more than one address book entry"},
    {22, L"The message is in use"},
    {23, L"A network failure occurred"},
    {24, L"The edit fields are invalid"},
    {25, L"One or more recipients are invalid"},
    {26, L"The mail client does not support this operation"},
};

// Serves both tables: N comes from the array type, so the check covers every entry with no
// separate size constant.
template <std::size_t N>
constexpr bool IsAscending(const TSystemText (&table)[N])
{
    for (std::size_t i = 1; i < N; ++i) {
        // Greater-or-equal fails, so a repeated code breaks the build as well as a swapped pair.
        // With a duplicate, lower_bound would always stop at the first of the two and the other
        // text could never be found.
        if (table[i - 1].code >= table[i].code)
            return false;
    }
    return true;
}
// Inserting {7, ...} after {8, ...} makes this assertion fail at compile time instead of hiding
// the codes near it from the search.
static_assert(IsAscending(kSystemTexts), "binary search needs ascending codes");
// The MAPI table is checked on its own because its numbers restart at 1 and overlap the Win32
// ones; the two tables are never searched together.
static_assert(IsAscending(kMapiTexts), "binary search needs ascending codes");

// The table's size is deduced from the array passed, so both public functions share this one
// lookup.
template <std::size_t N>
std::wstring Find(const TSystemText (&table)[N], std::uint32_t code)
{
    // lower_bound returns the first entry whose code is not below the one asked for. Its
    // comparator takes the table entry first and the bare number second, the order lower_bound
    // passes them in.
    const auto it = std::lower_bound(std::begin(table), std::end(table), code,
                                     [](const TSystemText& t, std::uint32_t c) { return t.code < c; });
    // The exact-match test is needed because an absent code lands on the next larger entry. 7 in
    // the Win32 table lands on {8, ...} and gives empty, not that text. 12187 runs past the last
    // entry to the end and also gives empty.
    return (it != std::end(table) && it->code == code) ? std::wstring(it->text) : std::wstring();
}

} // namespace

// Code 0 has an entry, "The operation completed successfully". BuildErrorMessage, FormatErrorCodes
// and FormatSystemError all test for 0 before asking, so that text does not reach their messages.
std::wstring FormatSystemMessage(std::uint32_t systemCode)
{
    return Find(kSystemTexts, systemCode);
}

// Meant for system codes reported with the mail sender's module code. The table has no entry for 0
// or 7, so those give an empty string.
std::wstring FormatMapiMessage(std::uint32_t mapiCode)
{
    return Find(kMapiTexts, mapiCode);
}

} // namespace tarvell::errhlp
