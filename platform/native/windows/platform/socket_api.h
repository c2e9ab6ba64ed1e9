// The system's socket API (BSD names) for the code that calls it, on Windows: Windows Sockets 2.
// It brings <windows.h> along; keep it out of headers.
#pragma once

#include "platform/socket.h"

#include <winsock2.h>
#include <ws2tcpip.h>
