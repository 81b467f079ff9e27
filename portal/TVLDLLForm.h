// The unit of the communication dialog: for now its tables (insurers, services, encodings,
// mailbox operations, gateway endpoints), its error codes and messages, and its log.
#pragma once

#include "portal/error_codes.h"
#include "portal/gateway_hosts.h"
#include "portal/portal_log.h"
#include "portal/portal_tables.h"
