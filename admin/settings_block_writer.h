// The settings block writer: packs a property array into one binary value
// in the block layout of gateway/settings_block_layout.h, for the
// Administrator extension (when the page is saved) and for setup (the first
// block of a new gateway). Blocks are read back with
// gateway/settings_block.h.
//
//   HrCountPropBytes      bytes the packed array and its data need
//   HrCopyPropsToBuffer   packs the array and its data
//   HrWriteExtensionData  a whole block: name, header, packed array
//
// Values are checked before anything is written: a tag with identifier
// 0xFFFF, a PT_NULL value with an identifier other than 0, any other value
// with identifier 0, a type blocks do not carry, a missing string or array,
// or an empty multi-valued array is E_INVALIDARG; the block's size beyond
// 32 bits is E_INVALIDARG too. On failure no buffer remains.
#pragma once

#include "platform/mapi/types.h"

// Bytes needed for the packed array and its data (16 per value plus each
// value's data rounded up to 8). size may be null.
HRESULT HrCountPropBytes(ULONG cValues, const SPropValue* lpProps, ULONG* lpcbSize);

// Packs the array at the start of destination and its data behind it. A
// stored pointer is a 32-bit field, so the packed form holds every pointer
// as its offset from the start of destination, as the block keeps them.
// The destination holds at least the size from HrCountPropBytes.
HRESULT HrCopyPropsToBuffer(ULONG cValues, const SPropValue* lpProps, LPBYTE lpDestination, ULONG* lpcbUsed);

// Builds a block; a null name is the empty name. The block is one new MAPI
// buffer that the caller frees with MAPIFreeBuffer.
HRESULT HrWriteExtensionData(LPCWSTR lpwszName, ULONG cValues, const SPropValue* lpProps, ULONG* lpcbBlock,
                             LPBYTE* lppBlock);
