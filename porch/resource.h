// Resource ids of porch.exe, shared by porch.rc and the C++ sources.
#pragma once

#define IDD_PORCH_DIALOG 102
#define IDR_MAINFRAME    128
#define IDB_SPLASH       130
#define IDC_SPLASH       1002
