# Embedded fonts and images (resources/) are added here.
