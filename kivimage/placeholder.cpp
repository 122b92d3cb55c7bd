// Placeholder until the image library lands.
