// Formatters: the objects that turn values into text and back, and judge a user's edits of a
// text field while they are typed.
#pragma once

#include "platform/foundation/NSString.h"
#include "platform/toolkit/NSGeometry.h"

class NSFormatter : public Object {
public:
    // The text that shows `object`; none when this formatter cannot show it. By default a text
    // shows as itself and anything else has no text.
    [[nodiscard]] virtual Ref<NSString> stringForObjectValue(Object* object);

    // The value that `string` stands for, into `*object`. False when the text stands for no
    // value; a formatter may then put a reason into `*error` (which may be none). By default the
    // value is the text itself.
    [[nodiscard]] virtual bool getObjectValue(Ref<Object>* object, const NSString* string,
                                              Ref<NSString>* error);

    // Judges a user's edit of a text field. `*partial` holds the text the edit would give and
    // `*proposedSelRange` the selection after it; `original` and `originalSelRange` are the
    // field's text and selection before it. True accepts the edit as proposed. False refuses it;
    // a formatter that wants something else shown instead puts another text into `*partial`
    // and/or another range into `*proposedSelRange`, and the field shows those. A reason may go
    // into `*error` (which may be none). By default every edit is accepted.
    [[nodiscard]] virtual bool isPartialStringValid(Ref<NSString>* partial,
                                                    NSRange* proposedSelRange,
                                                    const NSString* original,
                                                    NSRange originalSelRange, Ref<NSString>* error);
};

// A formatter for numbers. The format pattern is kept for its subclasses and callers to read;
// this class judges nothing itself.
class NSNumberFormatter : public NSFormatter {
public:
    // The format pattern (not owned by the caller), empty at first.
    [[nodiscard]] NSString* format() const noexcept { return format_.get(); }
    // Keeps `format`; none leaves the old pattern.
    void setFormat(const NSString* format);

private:
    Ref<NSString> format_ = NSString::fromUnits({});
};
