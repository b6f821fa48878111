// The one place the filter reads a PPD file with libcups, so that it reads a queue's PPD exactly
// as cupsd and every libcups client do: CR, LF or CRLF line endings, quoted values over several
// lines, keywords in any case, option keywords, comments and the rest of the PPD syntax.
// libcups marks its PPD interface deprecated; this file alone opts into it.
#pragma once

#include <optional>
#include <string>

#include "base/Result.h"

// Reads the PPD open for reading on descriptor `fd` with libcups and finds the first attribute
// whose name is `keyword`, as ppdFindAttr(ppd, keyword, NULL) does: the name compared without
// regard to ASCII case, with any option keyword (`*Keyword Option: Value` counts as well as
// `*Keyword: Value`). The descriptor is taken: it is closed when this returns.
// The caller has checked that `fd` is a regular file of bounded size. The first attribute's value,
// none when there is none; libcups's reason and the line it stopped at when it refused the file.
[[nodiscard]] Result<std::optional<std::string>> readPpdAttribute(int fd, const char* keyword);
