#pragma once
// Fuzz entries of the receipts' parsers: bytes as a clerk's file could bring them.
#include <cstddef>
#include <cstdint>

/** Silences Qt's messages: its image handlers warn about every broken input they are fed (libpng
 *  still prints its own error lines to stderr). */
void KmrFuzzSilencia();
/** An NF-e/NFC-e XML through the key reader (and the kind check before it). */
int KmrFuzzXmlNfe(const uint8_t *data, size_t size);
/** A picture's bytes through the kind check and the header reader, and the decode when the
 *  header passes the pixel ceiling. */
int KmrFuzzCabecalhoImagem(const uint8_t *data, size_t size);
/** A picture's bytes through the QR code reader, and the bytes as a QR code's text. */
int KmrFuzzQrCode(const uint8_t *data, size_t size);
