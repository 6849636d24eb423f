// Everything the program's windows use of the dialog framework.
#pragma once

#include "platform/ui/controls.h"
#include "platform/ui/cstring.h"
#include "platform/ui/data_exchange.h"
#include "platform/ui/dialog.h"
#include "platform/ui/font.h"
#include "platform/ui/message_map.h"
#include "platform/ui/paint_dc.h"
#include "platform/ui/resources.h"
#include "platform/ui/ui_types.h"
#include "platform/ui/win_app.h"
#include "platform/ui/wnd.h"
