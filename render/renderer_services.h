// Start-up wiring of the renderer into the libraries below it that call back
// into it: the D3DX effect layer behind the effect compiler, and the release of
// models' render objects.
#pragma once

// Called once at start-up, before r3d_static_init.
void r3d_install_services();
