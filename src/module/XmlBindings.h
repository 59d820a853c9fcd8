// The module's functions of the problem file beyond readXml.
#pragma once

// Adds readXmlChecked to the module being initialised.
void registerXmlBindings();
