import { describe, expect, it } from 'vitest'
import { mount } from '@vue/test-utils'
import TermsDialog from '../TermsDialog.vue'
import NoticeDialog from '../NoticeDialog.vue'

const dialogs = [
  ['TermsDialog', TermsDialog, ' 關閉 '],
  ['NoticeDialog', NoticeDialog, ' 確認 '],
]

describe.each(dialogs)('%s', (_, Dialog, buttonLabel) => {
  it('renders nothing while closed, with the prop absent or false', () => {
    for (const props of [{}, { isOpen: false }]) {
      const wrapper = mount(Dialog, { props })
      expect(wrapper.element.nodeType).toBe(Node.COMMENT_NODE)
      expect(wrapper.html()).toBe('<!--v-if-->')
    }
  })

  it('shows overlay, box, text area and a button bar while open', () => {
    const wrapper = mount(Dialog, { props: { isOpen: true } })
    const overlay = wrapper.element
    expect(overlay.className).toBe('modal')
    const box = overlay.firstElementChild
    expect(box.className).toBe('modal-content')
    expect([...box.children].map((el) => el.className)).toEqual(['top', 'bottom'])
    const button = box.lastElementChild.firstElementChild
    expect(button.className).toBe('btnBtom')
    expect(button.textContent).toBe(buttonLabel)
    expect(overlay.querySelector('[role], dialog, [aria-modal]')).toBeNull()
  })

  it('asks once per press to be closed and stays shown until the parent closes it', async () => {
    const wrapper = mount(Dialog, { props: { isOpen: true } })
    await wrapper.find('.btnBtom').trigger('click')
    await wrapper.find('.btnBtom').trigger('click')
    expect(wrapper.emitted('update:isOpen')).toEqual([[false], [false]])
    expect(wrapper.find('.modal').exists()).toBe(true)
    await wrapper.setProps({ isOpen: false })
    expect(wrapper.find('.modal').exists()).toBe(false)
  })

  it('ignores the backdrop, the box, its text and the Escape key', async () => {
    const wrapper = mount(Dialog, { props: { isOpen: true }, attachTo: document.body })
    for (const selector of ['.modal', '.modal-content', '.top', '.top > *']) {
      await wrapper.find(selector).trigger('click')
    }
    await wrapper.find('.modal').trigger('keydown', { key: 'Escape' })
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }))
    expect(wrapper.emitted('update:isOpen')).toBeUndefined()
    expect(wrapper.find('.modal').exists()).toBe(true)
    wrapper.unmount()
  })

  it('builds its elements anew at each opening, so the text starts at the top', async () => {
    const wrapper = mount(Dialog, { props: { isOpen: true } })
    const first = wrapper.find('.modal-content').element
    first.scrollTop = 300
    await wrapper.setProps({ isOpen: false })
    await wrapper.setProps({ isOpen: true })
    expect(wrapper.find('.modal-content').element).not.toBe(first)
    expect(wrapper.find('.modal-content').element.scrollTop).toBe(0)
  })
})

describe('TermsDialog text', () => {
  it('has the heading and nine paragraphs, the last naming the developer and its address', () => {
    const top = mount(TermsDialog, { props: { isOpen: true } }).find('.top').element
    expect([...top.children].map((el) => el.tagName)).toEqual(['H1', ...Array(9).fill('P')])
    expect(top.firstElementChild.textContent).toBe('Parvola使用條款')
    const paragraphs = [...top.querySelectorAll('p')].map((p) => p.textContent)
    expect(paragraphs[8]).toMatch(/Orvelin.*https:\/\/orvelin\.example/)
    expect(paragraphs[7]).toMatch(/英文.*中文/)
    // Traditional forms throughout: none of these simplified characters may slip in.
    expect(top.textContent).not.toMatch(/[条软这为务议说个费载损]/)
  })
})

describe('NoticeDialog text', () => {
  it.each([
    ['no text', undefined, ''],
    ['a message', '暫不支持該文件類型', '暫不支持該文件類型'],
    ['markup characters', '<b>bold</b> & <i>', '<b>bold</b> & <i>'],
  ])('shows "提醒" above %s, as plain left-aligned text', (_, text, shown) => {
    const wrapper = mount(NoticeDialog, { props: { isOpen: true, ...(text && { text }) } })
    const [heading, paragraph] = wrapper.find('.top').element.children
    expect([heading.tagName, heading.textContent]).toEqual(['H3', '提醒'])
    expect([paragraph.tagName, paragraph.textContent]).toEqual(['P', shown])
    expect(paragraph.children).toHaveLength(0)
    expect([heading.style.textAlign, paragraph.style.textAlign]).toEqual(['left', 'left'])
  })

  it('follows a change of its text while open', async () => {
    const wrapper = mount(NoticeDialog, { props: { isOpen: true, text: 'one' } })
    await wrapper.setProps({ text: 'two' })
    expect(wrapper.find('p').text()).toBe('two')
  })
})
