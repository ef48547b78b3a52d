#pragma once

// The program's start and end: the units' start-up in link order, the application object and
// its forms, the main loop, and the units' ends in reverse order.

// Runs the start of every unit, in link order (the wizard form's unit last).
void InitializeUnits();
// Runs the end of every unit, in reverse order, and then the skins' own end.
void FinalizeUnits();
// Sets up the application object and creates the wizard form, then the log form.
void CreateForms();
// The whole program.
int RunSetup();
