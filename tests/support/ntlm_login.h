#pragma once
// The server's side of an NTLM login (version 1 responses), for the test
// server's guarded proxy: the client's first message is answered by a
// challenge, and its answer is checked against the user name and password.
#include <string>

namespace tarvell::test {

enum class ENtlmMessage { None, Negotiate, Authenticate };

// What a Proxy-Authorization value carries: "NTLM " and a message of type
// 1 (Negotiate) or 3 (Authenticate); None for anything else.
ENtlmMessage NtlmMessageKind(const std::string& authorization);

// "NTLM " and the base64 of a type 2 message with a fixed server challenge,
// which asks for Unicode names and NTLM version 1 responses.
std::string NtlmChallenge();

// True when the value is a type 3 message whose user name is `user` and
// whose NT response is that of `password` to NtlmChallenge().
bool NtlmAnswerMatches(const std::string& authorization, const std::string& user, const std::string& password);

} // namespace tarvell::test
