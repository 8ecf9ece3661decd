// The program's resource ids (resources.rc).
#pragma once

#define TARVEL_ICON_APP 1
#define TARVEL_ICON_IDLE 2
