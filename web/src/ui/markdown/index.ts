export { CodeBlock, type SaveCode } from './CodeBlock';
export { CodeExtensions, codeBarLabel, codeFileName, fenceLanguage } from './codeLanguage';
export { MessageRenderer, prepareMarkdown, StreamingRenderer } from './lazyRenderers';
