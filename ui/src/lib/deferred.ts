// Runs `work` once the page has painted its first content: by the engine's paint timing where it has one,
// else once the frame after the first one has begun. A page that is never shown never runs it.
export function afterFirstPaint(work: () => void): void {
  const later = () => setTimeout(work, 0)
  if (typeof PerformanceObserver === 'function' && PerformanceObserver.supportedEntryTypes?.includes('paint')) {
    const observer = new PerformanceObserver((list, self) => {
      if (!list.getEntriesByName('first-contentful-paint').length) return
      self.disconnect()
      later()
    })
    observer.observe({ type: 'paint', buffered: true })
    return
  }
  requestAnimationFrame(() => requestAnimationFrame(later))
}
