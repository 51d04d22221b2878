// The web panel: state from the gateway's socket, commands back to it.
"use strict";
