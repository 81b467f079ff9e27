// The crypto module's face: its COM class, exports and registration arrive here.
