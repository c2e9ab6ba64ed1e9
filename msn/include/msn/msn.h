// The MSNP15 client library: everything a client includes.
#pragma once

#include <msn/buddy.h>
#include <msn/callbacks.h>
#include <msn/connection.h>
#include <msn/message.h>
#include <msn/notificationserver.h>
#include <msn/passport.h>
#include <msn/settings.h>
#include <msn/soap.h>
#include <msn/switchboardserver.h>
#include <msn/util.h>
