// The one place the filter reads a PPD file with libcups, so that it reads a queue's PPD exactly
// as cupsd and every libcups client do: CR, LF or CRLF line endings, quoted values over several
// lines, keywords in any case, option keywords, comments and the rest of the PPD syntax.
// libcups marks its PPD interface deprecated; this file alone opts into it.
#pragma once

#include <optional>
#include <string>

// What libcups read from a PPD file for one main keyword.
struct PpdAttributeRead {
    bool parsed = false;               // false: libcups refused the file, and `error` says why
    std::optional<std::string> value;  // the first attribute's value; none when there is none
    std::string error;                 // libcups's reason and the line it stopped at
};

// Reads the PPD open for reading on descriptor `fd` with libcups and finds the first attribute
// whose name is `keyword`, as ppdFindAttr(ppd, keyword, NULL) does: the name compared without
// regard to ASCII case, with any option keyword (`*Keyword Option: Value` counts as well as
// `*Keyword: Value`). The descriptor is taken: it is closed when this returns.
// The caller has checked that `fd` is a regular file of bounded size.
[[nodiscard]] PpdAttributeRead readPpdAttribute(int fd, const char* keyword);
