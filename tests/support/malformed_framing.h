#pragma once
// Answers whose framing curl, which frames the body, reads otherwise than a
// reader that trims header names or joins folded lines would: the way a
// hostile server makes a client take framing bytes, or a wrong length, for
// the body. Every one of them is refused as an invalid answer, whatever the
// status it comes with.
#include <cstdio>
#include <string>
#include <vector>

namespace tarvell::test {

// A body in one chunk and the last chunk.
inline std::string ChunkedBody(const std::string& body)
{
    char size[32];
    std::snprintf(size, sizeof size, "%zx", body.size());
    return std::string(size) + "\r\n" + body + "\r\n0\r\n\r\n";
}

struct TMalformedFraming {
    const char* name;
    std::string (*answer)(const std::string& body); // header lines, the blank line, the body as sent
};

inline const std::vector<TMalformedFraming>& MalformedFramings()
{
    static const std::vector<TMalformedFraming> forms = {
        {"a blank before the length's colon",
         [](const std::string& b) { return "Content-Length : " + std::to_string(b.size()) + "\r\n\r\n" + b; }},
        {"a tab before the length's colon",
         [](const std::string& b) { return "Content-Length\t: " + std::to_string(b.size()) + "\r\n\r\n" + b; }},
        {"a blank before the coding's colon, with the coded length",
         [](const std::string& b) {
             const std::string coded = ChunkedBody(b);
             return "Transfer-Encoding : chunked\r\nContent-Length: " + std::to_string(coded.size()) + "\r\n\r\n" +
                    coded;
         }},
        {"a folded coding, with the coded length",
         [](const std::string& b) {
             const std::string coded = ChunkedBody(b);
             return "Transfer-Encoding:\r\n chunked\r\nContent-Length: " + std::to_string(coded.size()) +
                    "\r\n\r\n" + coded;
         }},
        {"a folded length",
         [](const std::string& b) { return "Content-Length:\r\n " + std::to_string(b.size()) + "\r\n\r\n" + b; }},
        // curl ends the head at the line and takes what follows for the body.
        {"a line that begins with CR",
         [](const std::string& b) {
             return "X-A: 1\r\n\rContent-Length: " + std::to_string(b.size()) + "\r\n\r\n" + b;
         }},
    };
    return forms;
}

// Legal answers that the forms above resemble: an obsolete fold whose text
// reads like a framing header is part of the value it continues, for curl
// and for every reader of the head. Each frames its body with a true length.
inline const std::vector<TMalformedFraming>& LegalFolds()
{
    static const std::vector<TMalformedFraming> forms = {
        {"a length in another header's fold",
         [](const std::string& b) {
             return "X-Fold: a\r\n Content-Length: 9\r\nContent-Length: " + std::to_string(b.size()) + "\r\n\r\n" +
                    b;
         }},
        {"a coding in another header's fold",
         [](const std::string& b) {
             return "X-Note: see\r\n Transfer-Encoding: rules apply\r\nContent-Length: " + std::to_string(b.size()) +
                    "\r\n\r\n" + b;
         }},
    };
    return forms;
}

} // namespace tarvell::test
