// The page's root. Until the main frame exists it shows the empty state.
export function App() {
  return (
    <main className="empty-state">
      <h1>Korvane</h1>
      <p>No agents yet.</p>
    </main>
  );
}
