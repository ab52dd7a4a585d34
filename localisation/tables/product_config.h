#pragma once
// The maker's configuration values of this program's product row. The
// addresses sit under a reserved example domain until the maker publishes
// real ones; the About page shows them as they stand here.
namespace tarvell::config {

inline constexpr wchar_t kProductGuid[] = L"{6A0F3C52-9E1D-4B7A-8C25-3F9D0E7B41A6}";
inline constexpr wchar_t kHomePage[] = L"https://www.tarvell.example/clipvane/";
inline constexpr wchar_t kSupportAddress[] = L"support@tarvell.example";
inline constexpr wchar_t kDonationPage[] = L"https://www.tarvell.example/clipvane/donate/";

} // namespace tarvell::config
