// libLucernova.so is the union of the folder libraries, linked whole; this unit only
// gives the shared target a source of its own.
