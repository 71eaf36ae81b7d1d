// Markdown files imported as text (`with { loader: 'text' }`), for tests of the templates.
declare module '*.md' {
  const text: string;
  export default text;
}
