/* The plug-in's exported functions, callable from C and C++.
 *
 * The module exports these under exactly these names, with C linkage, beside its entry symbol
 * (and the C++ helpers for PPD choice lists of ppdchoice.h).
 * None of them reports an error: an absent argument or an empty input gives an empty result, and
 * buffer sizes are the caller's duty, as each comment states. */
#ifndef BILLINGCODE_BILLINGCODE_H
#define BILLINGCODE_BILLINGCODE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#include <cstdbool>
extern "C" {
#else
#include <stdbool.h>
#endif

/* The module is built with hidden visibility; these names stay visible. */
#if defined(__GNUC__)
#define BC_EXPORT __attribute__((visibility("default")))
#else
#define BC_EXPORT
#endif

/* Print settings of a job (the host's store), opaque to C callers; and CUPS's PPD record. */
#ifdef __cplusplus
class PMPrintSettings;
typedef PMPrintSettings* PMPrintSettingsRef;
#else
typedef struct PMPrintSettings* PMPrintSettingsRef;
#endif
struct ppd_file_s;

/* --- Version probe, PPD encoding, trace hooks ------------------------------------------------ */

/* Overwrites major, minor and patch with the running system's version where the system version
 * file gives one; leaves the caller's values otherwise. Absent arguments are skipped. Each
 * component's integer is that of its leading decimal digits (no blank or sign before them), 0
 * when it has none, INT32_MAX for a run of digits beyond 32 bits. */
BC_EXPORT void get_system_version(int32_t* major, int32_t* minor, int32_t* patch);
/* True when the system is later than 10.4 (defaults 10.4.0 when no version is found). */
BC_EXPORT bool runningOnLeopardOrLater(void);
/* The object-level string-encoding code of a PPD record's LanguageEncoding (30 for none or for
 * a null record). */
BC_EXPORT uint64_t getEncodingFromPPD(const struct ppd_file_s* ppd);

/* Trace hooks: each takes the calling object, a printf-style format (where %@ stands for an
 * object) and the format's arguments, and does nothing. */
BC_EXPORT void PDEProlog(const void* object, const char* format, ...);
BC_EXPORT void PDEEpilog(const void* object, const char* format, ...);
BC_EXPORT void PDELog(const void* object, const char* format, ...);

/* --- Billing-code record --------------------------------------------------------------------- */

/* Writes 2 * count upper-case hexadecimal digits of bytes and a zero byte into text, which holds
 * at least 2 * count + 1 bytes. Absent bytes or text: nothing is written. */
BC_EXPORT void myitoa(const unsigned char* bytes, char* text, uint32_t count);
/* Decodes length hexadecimal digits of text in pairs into bytes (an odd length pairs the last digit
 * with the terminating zero, so text[length] is read and must be zero) and writes a zero byte
 * after them; bytes holds at least (length + 1) / 2 + 1 bytes. Digits are not checked: each
 * character c counts as c - 0x30 below 0x3A and c - 0x37 from there, modulo 256 per byte, as the
 * printer computes it. Absent text or bytes: nothing is written. */
BC_EXPORT void myatoi(const char* text, unsigned char* bytes, uint32_t length);
/* Writes the present moment as "EEE, dd MMM yyyy HH:mm:ss ZZZ" in English in the machine's time
 * zone (31 ASCII characters) and a zero byte into text, which holds at least 32 bytes; at most
 * 32 bytes are written, and the empty text when the moment cannot be written so. */
BC_EXPORT void GetSpoolTime(char* text);
/* Sets the zero-terminated ASCII text under key (unlocked); an absent or empty text removes the
 * key, and a text that is not ASCII leaves the key as it was. Without settings or an ASCII key it
 * does nothing. */
BC_EXPORT void MyPMPrintSetAsciiCStrValue(PMPrintSettingsRef settings, const char* key,
                                          const char* text);

/* --- Code cipher and Base64 ------------------------------------------------------------------ */

/* AES-128-ECB of the zero-terminated code text under the last 16 bytes of the zero-terminated key
 * text, the last block zero-filled. Zeroes all capacity bytes of output first; writes at most
 * capacity bytes: of a longer ciphertext only the whole blocks that fit, the rest stays zero.
 * An empty text, or a key text shorter than 16 bytes, leaves the output all zero. Any absent
 * pointer: nothing is written. */
BC_EXPORT void my_aes_encrypt2(const unsigned char* text, const unsigned char* key_text,
                               unsigned char* output, size_t capacity);
/* The same under the deployment's fixed key (BILLINGCODE_FIXED_KEY, else the bundle's
 * "fixed-key" resource: 32 hexadecimal digits); while no valid key is set, only zeroes the
 * output. */
BC_EXPORT void my_aes_encrypt(const unsigned char* text, unsigned char* output, size_t capacity);
/* Decrypts the whole 16-byte blocks of length bytes of input under the fixed key into output (at
 * least length rounded down to 16 bytes, and 1); a tail shorter than a block is ignored. While
 * no valid key is set, writes only the empty text (a zero first byte). */
BC_EXPORT void my_aes_decrypt(const unsigned char* input, size_t length, unsigned char* output);

/* Room the encoding of count bytes needs: ((count + 2) / 3) * 4 + 1; 1 for a count below 1, and
 * 0 for a count whose encoding is too long for an int. */
BC_EXPORT int Base64encode_len(int count);
/* Writes the Base64 text of count bytes of source ("=" padding, no line breaks) and a zero byte
 * into destination, which holds Base64encode_len(count) bytes; returns the characters written
 * with the zero byte (1 for a count below 1). Absent pointers or a count too large for
 * Base64encode_len: returns 0 and writes nothing. */
BC_EXPORT int Base64encode(char* destination, const char* source, int count);
/* Room the decoding of the Base64 text up to its first character outside the alphabet needs,
 * the terminating zero included: ((k + 3) / 4) * 3 + 1 for k characters. 0 for an absent text
 * and for one whose decoding would be too long for an int. */
BC_EXPORT int Base64decode_len(const char* source);
/* Decodes the Base64 text up to its first character outside the alphabet, never reading past
 * that character, into destination (Base64decode_len bytes); a last group of one character gives
 * nothing. Writes a zero byte after the bytes and returns their count. Absent pointers, or a
 * text for which Base64decode_len gives 0: returns 0 and writes nothing. */
BC_EXPORT int Base64decode(char* destination, const char* source);

/* --- Text helpers --------------------------------------------------------------------------- */

/* Replaces in place each of the first count bytes of bytes that is a control character other
 * than the tab (1 to 8, 10 to 31) or a double quotation mark (34) by a space. A zero byte does not
 * end the work and stays, as do the tab, 127 and every byte from 128. A count of 0 or less, or
 * absent bytes: nothing changes. */
BC_EXPORT void ReplaceSpaceCode(char* bytes, long count);
/* False when the system encoding (CFStringGetSystemEncoding, which PDE_SYSTEM_ENCODING sets) is
 * Mac Japanese, Mac Traditional Chinese, Mac Korean or Mac Simplified Chinese (low-level numbers
 * 1, 2, 3 and 25); true for every other. */
BC_EXPORT bool encodingWindowsLatin1(void);

#ifdef __cplusplus
}
#endif

#endif
