// The one-time set-up of the loaded controls: lock icons on the hold button, translated titles,
// and one length-limiting formatter per code field.
#include "billingcode/billingcode.h"
#include "controls/OrlentaPrintPdeTamselBCMyRomanFilter.h"
#include "controls/SystemIcon.h"
#include "platform/toolkit/NSBox.h"
#include "platform/toolkit/NSButton.h"
#include "platform/toolkit/NSTextField.h"
#include "plugin/OrlentaPrintPdeTamselBC.h"

namespace {

constexpr std::int64_t kMaximumCodeLength = 32;
constexpr char16_t kCodeNumberFormat[] = u"##0";

// Gives the field's cell a formatter of its own; the cell holds it from then on.
void attachCodeFormatter(NSTextField* field) {
    auto formatter = makeRef<OrlentaPrintPdeTamselBCMyRomanFilter>();
    formatter->setFormat(NSString::fromUnits(kCodeNumberFormat).get());
    formatter->SetmaxCharactersCount(kMaximumCodeLength);
    send(send(field, &NSTextField::cell), &NSCell::setFormatter, formatter.get());
}

}  // namespace

void OrlentaPrintPdeTamselBC::initializeUI() {
    PDEProlog(this, "--initializeUI:");
    if (!hasInited) {
        send(holdButton, &NSButton::setImage, initWithSystemIconType(kUnlockedIcon));
        send(holdButton, &NSButton::setAlternateImage, initWithSystemIconType(kLockedIcon));

        send(billingCodeBox, &NSBox::setTitle,
             localizedStringValue(send(billingCodeBox, &NSBox::title)).get());
        send(mainCodeCB, &NSButton::setTitle,
             localizedStringValue(send(mainCodeCB, &NSButton::title)).get());
        attachCodeFormatter(mainCodeText);
        send(subCodeCB, &NSButton::setTitle,
             localizedStringValue(send(subCodeCB, &NSButton::title)).get());
        attachCodeFormatter(subCodeText);

        hasInited = true;
    }
    PDEEpilog(this, "--initializeUI:=void");
}
