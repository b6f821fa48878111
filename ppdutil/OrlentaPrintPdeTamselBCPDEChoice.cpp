#include "ppdutil/OrlentaPrintPdeTamselBCPDEChoice.h"

#include <cstdint>
#include <cstring>

#include "billingcode/billingcode.h"

namespace {

// A new text from the bytes of `field` up to its terminating zero, in the low-level `encoding`;
// none when they are not valid there. CUPS always ends these fields with a zero, but the field's
// size bounds the read all the same.
template <std::size_t N>
Ref<NSString> textOfField(const char (&field)[N], CFStringEncoding encoding) {
    return CFStringCreateWithBytes(reinterpret_cast<const std::uint8_t*>(field),
                                   static_cast<CFIndex>(strnlen(field, N)), encoding, false);
}

}  // namespace

OrlentaPrintPdeTamselBCPDEChoice* OrlentaPrintPdeTamselBCPDEChoice::choiceWithChoice(
    ppd_choice_t* choice) {
    Ref<OrlentaPrintPdeTamselBCPDEChoice> wrapper = alloc();
    wrapper->initWithChoice(choice);
    return autoreleased(std::move(wrapper));
}

OrlentaPrintPdeTamselBCPDEChoice* OrlentaPrintPdeTamselBCPDEChoice::initWithChoice(
    ppd_choice_t* choice) {
    userTitle_ = nullptr;
    ppdTitle_ = nullptr;
    choice_ = choice;
    return this;
}

OrlentaPrintPdeTamselBCPDEChoice::~OrlentaPrintPdeTamselBCPDEChoice() {
    userTitle_ = nullptr;
    ppdTitle_ = nullptr;
}

NSString* OrlentaPrintPdeTamselBCPDEChoice::userTitle(NSStringEncoding encoding) {
    if (!userTitle_ && choice_)
        userTitle_ =
            textOfField(choice_->text, CFStringConvertNSStringEncodingToEncoding(encoding));
    if (!userTitle_) PDELog(this, "could not create userTitle!");
    return userTitle_.get();
}

NSString* OrlentaPrintPdeTamselBCPDEChoice::ppdTitle() {
    if (!ppdTitle_ && choice_) ppdTitle_ = textOfField(choice_->choice, kCFStringEncodingASCII);
    if (!ppdTitle_) PDELog(this, "could not create ppdTitle!");
    return ppdTitle_.get();
}
