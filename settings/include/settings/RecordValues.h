// Reading and writing the billing-code record's values in a job's print settings, shared by the
// store and the restore.
#pragma once

#include "platform/printing/PrintSettings.h"
#include "settings/BillingCodeRecord.h"

// The record's keys as texts, made once and kept for the life of the process, so that a store
// makes no key text of its own.
struct RecordKeyStrings {
    NSString* spoolTime;
    NSString* mainCodeSwitch;
    NSString* mainCode;
    NSString* mainCode2;
    NSString* subCodeSwitch;
    NSString* subCode;
    NSString* subCode2;
    NSString* holdButton;
};
[[nodiscard]] const RecordKeyStrings& recordKeyStrings();

// The value under `key` when it is in the record's form: a text of at most kReadBackMaxChars
// ASCII characters other than U+0000, which is also written, zero-terminated, into `ascii`. None
// (and the empty text in `ascii`) when the key is absent, its look-up fails or gives no value, or
// the value is not a text, is longer or holds other characters: readers treat all of these as
// absent.
[[nodiscard]] const NSString* readRecordValue(PMPrintSettings* settings, const NSString* key,
                                              char (&ascii)[kReadBackBufferSize]);

// Sets the zero-terminated ASCII `text` under `key`, unlocked; an absent or empty text removes
// the key, and a text that is not ASCII leaves it as it was (MyPMPrintSetAsciiCStrValue with the
// key as a text).
void setAsciiValue(PMPrintSettings* settings, const NSString* key, const char* text);
