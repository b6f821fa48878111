// The formatter of the code fields. It passes text through unchanged in both directions and
// limits the length of what the user types; it does not restrict which characters are typed.
// Lengths and positions count UTF-16 units, as the toolkit's text ranges do.
#pragma once

#include <cstdint>

#include "platform/toolkit/NSFormatter.h"

class OrlentaPrintPdeTamselBCMyRomanFilter final : public NSNumberFormatter {
public:
    OrlentaPrintPdeTamselBCMyRomanFilter() = default;

    // The maximum number of characters (0 until set).
    void SetmaxCharactersCount(std::int64_t count) { maxValue = count; }

    // The object's description; none for no object.
    [[nodiscard]] Ref<NSString> stringForObjectValue(Object* object) override;
    // The text itself as the object value; never fails, never writes the error.
    [[nodiscard]] bool getObjectValue(Ref<Object>* object, const NSString* string,
                                      Ref<NSString>* error) override;
    // Judges an edit by where the caret stands after it (the proposed selection's location P)
    // and before it (the original selection's location O), with M the maximum:
    // - P > M: the text is cut to its first M units, all selected, and the edit is replaced;
    //   a cut that would split a surrogate pair stops before the pair;
    // - P <= O: nothing was inserted (a deletion): accepted;
    // - otherwise accepted while the text before the edit is shorter than M, else refused.
    // An insertion before the end into a text shorter than M is accepted whole, so the text can
    // grow past M; the store keeps only the first 32 characters of a code.
    [[nodiscard]] bool isPartialStringValid(Ref<NSString>* partialString, NSRange* proposedSelRange,
                                            const NSString* origString, NSRange origSelRange,
                                            Ref<NSString>* error) override;

    std::int64_t maxValue = 0;
};
