// The card-reader library's entry points that the shared library binds by name when a driver
// first asks for a reader: its request function and every non-virtual member the drivers call
// (virtual members are reached through the reader objects themselves). The names are the
// library's exported symbols, the same on Windows and ELF systems (Itanium C++ names; on
// 32-bit Windows the members are thiscall, the request function cdecl).
#pragma once

// X(entry, exported symbol)
#define LODE_BOUND_ENTRIES(X)                                                                       \
    X(CustomFunction, "lodeCustomFunction")                                                         \
    X(PPI_lodeiSetCartridge, "_ZN8CLodePPI17lodeiSetCartridgeEs")                                   \
    X(PPI_lodeiReadID, "_ZN8CLodePPI11lodeiReadIDEv")                                               \
    X(PPI_lodeiGetPEROMID, "_ZN8CLodePPI15lodeiGetPEROMIDEv")                                       \
    X(PPI_lodeiGetFLASHID, "_ZN8CLodePPI15lodeiGetFLASHIDEj")                                       \
    X(PPI_lodeiSetPointer, "_ZN8CLodePPI15lodeiSetPointerEj")                                       \
    X(PPI_lodeiGetBuf, "_ZN8CLodePPI11lodeiGetBufEPht")                                             \
    X(PPI_lodeiWriteBlkPEROM, "_ZN8CLodePPI18lodeiWriteBlkPEROMEjPKhtb")                            \
    X(PPI_lodeiWriteBlkFLASH, "_ZN8CLodePPI18lodeiWriteBlkFLASHEjPKhtb")                            \
    X(PPI_lodeiEraseSectorFLASH, "_ZN8CLodePPI21lodeiEraseSectorFLASHEj")                           \
    X(USB_lodeiSetCartridge, "_ZN8CLodeUSB17lodeiSetCartridgeEs")                                   \
    X(USB_GetID_PEROM, "_ZN8CLodeUSB11GetID_PEROMEPhS0_")                                           \
    X(USB_GetID_Flash, "_ZN8CLodeUSB11GetID_FlashEjPhS0_")                                          \
    X(USB_lodeiSetPointer, "_ZN8CLodeUSB15lodeiSetPointerEj")                                       \
    X(USB_lodeiGetBuf, "_ZN8CLodeUSB11lodeiGetBufEPht")                                             \
    X(USB_lodeiWriteBlkPEROM, "_ZN8CLodeUSB18lodeiWriteBlkPEROMEjPKhtb")                            \
    X(USB_WriteOnFlash, "_ZN8CLodeUSB12WriteOnFlashEjPKhtbb")                                       \
    X(USB_lodeiEraseSectorFLASH, "_ZN8CLodeUSB21lodeiEraseSectorFLASHEj")                           \
    X(MMR_GetID_PEROM, "_ZN11CLodeUSBMMR11GetID_PEROMEPhS0_")                                       \
    X(MMR_GetID_Flash, "_ZN11CLodeUSBMMR11GetID_FlashEjPhS0_")                                      \
    X(MMR_lodeiWriteBlkPEROM, "_ZN11CLodeUSBMMR18lodeiWriteBlkPEROMEjPKhtb")                        \
    X(MMR_WriteOnFlash, "_ZN11CLodeUSBMMR12WriteOnFlashEjPKhtbb")                                   \
    X(MMR_lodeiEraseSectorFLASH, "_ZN11CLodeUSBMMR21lodeiEraseSectorFLASHEj")                       \
    X(MMR_lodeiMediaFindFirstFile, "_ZN11CLodeUSBMMR23lodeiMediaFindFirstFileEPKcP17fd32_fs_lfnfind_t") \
    X(MMR_lodeiMediaFindClose, "_ZN11CLodeUSBMMR19lodeiMediaFindCloseEv")                           \
    X(MMR_lodeiMediaDeleteFile, "_ZN11CLodeUSBMMR20lodeiMediaDeleteFileEPKc")                       \
    X(MMR_lodeiMediaSetAttributes, "_ZN11CLodeUSBMMR23lodeiMediaSetAttributesEPKcPK10FileTime_tPK10FileDate_tj") \
    X(MMR_lodeiMediaOpenFile, "_ZN11CLodeUSBMMR18lodeiMediaOpenFileEPKcs")                          \
    X(MMR_lodeiMediaReadFileBlock, "_ZN11CLodeUSBMMR23lodeiMediaReadFileBlockEPhtj")                \
    X(MMR_lodeiMediaWriteFileBlock, "_ZN11CLodeUSBMMR24lodeiMediaWriteFileBlockEPKhtj")             \
    X(MMR_lodeiMediaGetAttributes, "_ZN11CLodeUSBMMR23lodeiMediaGetAttributesEP10FileTime_tP10FileDate_tPj") \
    X(MMR_lodeiMediaCloseFile, "_ZN11CLodeUSBMMR19lodeiMediaCloseFileEv")                           \
    X(DPS_lodeiGetMdxType, "_ZN11CLodeUSBDPS15lodeiGetMdxTypeEv")                                   \
    X(DPS_lodeiGetMdxInfo, "_ZN11CLodeUSBDPS15lodeiGetMdxInfoEP18USBDPS_QCARDInfo_t")               \
    X(DPS_lodeiWriteBlkPEROM, "_ZN11CLodeUSBDPS18lodeiWriteBlkPEROMEjPKhtb")                        \
    X(DPS_WriteOnFlash, "_ZN11CLodeUSBDPS12WriteOnFlashEjPKhtbb")                                   \
    X(DPS_lodeiEraseSectorFLASH, "_ZN11CLodeUSBDPS21lodeiEraseSectorFLASHEj")                       \
    X(DPS_lodeiMediaFindFirstFile, "_ZN11CLodeUSBDPS23lodeiMediaFindFirstFileEPKcP17fd32_fs_lfnfind_t") \
    X(DPS_lodeiMediaFindClose, "_ZN11CLodeUSBDPS19lodeiMediaFindCloseEv")                           \
    X(DPS_lodeiMediaDeleteFile, "_ZN11CLodeUSBDPS20lodeiMediaDeleteFileEPKc")                       \
    X(DPS_lodeiMediaSetFileAttributes, "_ZN11CLodeUSBDPS27lodeiMediaSetFileAttributesEPK10FileTime_tPK10FileDate_tj") \
    X(DPS_lodeiMediaOpenFileEx, "_ZN11CLodeUSBDPS20lodeiMediaOpenFileExEPKcs")                      \
    X(DPS_lodeiMediaReadFile, "_ZN11CLodeUSBDPS18lodeiMediaReadFileEiPhtjs")                        \
    X(DPS_lodeiMediaWriteFile, "_ZN11CLodeUSBDPS19lodeiMediaWriteFileEiPKhtjs")                     \
    X(DPS_lodeiMediaGetAttributes, "_ZN11CLodeUSBDPS23lodeiMediaGetAttributesEP10FileTime_tP10FileDate_tPj") \
    X(DPS_lodeiMediaCloseFile, "_ZN11CLodeUSBDPS19lodeiMediaCloseFileEi")
