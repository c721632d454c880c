// Every header of the application and of the screens includes this one. The widget library is
// compiled with ORVEL_WIDGET_LAYER, so a widget that reaches into the application's state, or into
// a screen, does not build.
#pragma once
#ifdef ORVEL_WIDGET_LAYER
#error "widgets draw what they are handed: include no header of app/ or screens/ here"
#endif
