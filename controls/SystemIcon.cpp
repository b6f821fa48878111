// System icons, fetched from the workspace by type code.
#include "controls/SystemIcon.h"

#include "platform/toolkit/NSImage.h"
#include "platform/toolkit/NSWorkspace.h"

NSImage* initWithSystemIconType(std::uint32_t typeCode) {
    NSImage* image = send(NSWorkspace::sharedWorkspace(), &NSWorkspace::iconForFileType,
                          NSFileTypeForHFSTypeCode(typeCode).get());
    send(image, &NSImage::setSize, NSMakeSize(kSystemIconSize, kSystemIconSize));
    return image;
}
