// The system's socket API (BSD names) for the code that calls it, on Linux.
#pragma once

#include "platform/socket.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
