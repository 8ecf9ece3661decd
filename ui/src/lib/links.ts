// Addresses the About dialog links to.
export const PROJECT_PAGE = 'https://github.com/oakmere/tarvel-gui'
export const ENGINE_PAGE = 'https://github.com/oakmere/tarvel'
