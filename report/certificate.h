// The certificate of a check: one PDF for one job, made the same way by the window and by
// veldrin-cli.
//
//   report::FoundFonts found = report::FindFonts();          // once; found.error says what is missing
//   report::Certificate certificate = report::MakeCertificate(job, found.fonts);
//   if (!certificate) { show certificate.error }             // nothing was made
//   write certificate.pdf (the bytes of the file) through the program's own file code
//   if (!certificate.missingCharacters.empty()) { say MissingCharactersText(...) }
//
// Everything happens in memory: no file name ever reaches libharu, whose file functions take narrow
// paths that cannot name every folder on Windows. The same job and fonts give the same bytes.
#pragma once

#include <string>
#include <vector>

#include "check/job.h"
#include "report/fonts.h"

namespace report {

struct Certificate {
    std::string pdf;    // the bytes of the PDF file; empty when it could not be made
    std::string error;  // why not, in a sentence or two; empty on success
    int pages = 0;
    // Characters of the job's text that no embedded font has (nor the fallback, when there was one),
    // each drawn as U+FFFD; in ascending order, each once.
    std::vector<char32_t> missingCharacters;

    explicit operator bool() const { return error.empty(); }
};

// The certificate of a job that check::ValidateJob accepts (otherwise the error lists its reasons).
// A cancelled check gets a certificate that says CANCELLED on every page and states no pass or fail.
// Fails with an error, and nothing else, when a font cannot be read or embedded or the certificate
// would run to more than MAX_CERTIFICATE_PAGES pages.
Certificate MakeCertificate(const check::CheckJob& job, const Fonts& fonts);

inline constexpr int MAX_CERTIFICATE_PAGES = 500;

// "2 characters could not be drawn and show as �: U+1F600 😀, U+0007." for the technician; empty
// when there are none.
std::string MissingCharactersText(const std::vector<char32_t>& missing);

}  // namespace report
